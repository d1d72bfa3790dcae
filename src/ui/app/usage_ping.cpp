#include "app/usage_ping.h"

namespace {

void applicationSender()
{
    // The usage-ping service (rate limit, device id, POST /api/analytics/ping)
    // plugs in here; until it exists the root's asks go nowhere.
}

UsagePing::Sender &sender()
{
    static UsagePing::Sender current = applicationSender;
    return current;
}

} // namespace

namespace UsagePing {

void send()
{
    sender()();
}

void setSenderForTests(Sender replacement)
{
    sender() = replacement ? std::move(replacement) : Sender(applicationSender);
}

} // namespace UsagePing
