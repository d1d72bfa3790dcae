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
