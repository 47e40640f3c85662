// A run that cannot get its window system ends in a fatal stop: the error logged, the message on
// standard error, a failure status and no "Application exited successfully".
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(FatalStop, NoDisplayEndsTheRunWithAFailureStatus) {
    test::TempDir home;
    auto r = test::run_program(test::tamsk_binary(), {},
                               {{"HOME", home.path().string()},
                                {"PATH", "/usr/bin:/bin"},
                                {"NO_COLOR", "1"},
                                {"DISPLAY", ":9999"},
                                {"SDL_VIDEODRIVER", "x11"}});
    EXPECT_NE(r.status, 0);
    ASSERT_TRUE(r.err.starts_with("Failed to create event loop: ")) << r.err;
    EXPECT_NE(r.out.find("ERROR tamsk: " + r.err), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("Application exited successfully"), std::string::npos);
}

}  // namespace
