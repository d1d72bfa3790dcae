#pragma once

#include <functional>

// The anonymous usage ping the root sends at start and on every return to
// the foreground. The sender limits how often a ping really goes out; the
// root just asks. The sender is replaceable so tests can count the asks.
namespace UsagePing {

using Sender = std::function<void()>;

void send();
// Test hook: an empty function restores the application's sender.
void setSenderForTests(Sender sender);

} // namespace UsagePing
