#pragma once

#include "services/app_provider.h"

// The application state of one test. Background work it started (warm-up,
// catalogue refresh, book restore) finishes before the state goes away: in
// the app the state lives as long as the process, so that work never has to
// outlive it.
class TestApp : public AppProvider
{
public:
    // Waits (a test failure after 15 s) until no background work is running.
    static void settleBackground();

    using AppProvider::AppProvider;
    ~TestApp() override;
};
