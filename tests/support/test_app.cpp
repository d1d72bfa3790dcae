/*
 * The destructor waits for background tasks so they never outlive the state they use.
 */
#include "support/test_app.h"

#include "utils/background_task.h"

#include <QTest>

#include <gtest/gtest.h>

void TestApp::settleBackground()
{
    EXPECT_TRUE(QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 15000))
        << "background work still running";
}

TestApp::~TestApp()
{
    settleBackground();
}
