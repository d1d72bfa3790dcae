#include "support/test_profile.h"

#include <gtest/gtest.h>

// Every suite gets an application object first: the store and the HTTP
// client deliver their results through the event loop.
int main(int argc, char **argv)
{
    ensureApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// TEMPORARY: stands in for AppProvider::loadStudyQueue until
// src/core/services/app_provider_study.cpp is merged, so that suites which
// link the application state build meanwhile. Delete this block then.
#if !__has_include("services/app_provider_study.cpp")
#include "services/app_provider.h"

QCoro::Task<> AppProvider::loadStudyQueue()
{
    co_return;
}
#endif
