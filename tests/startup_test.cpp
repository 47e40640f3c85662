// Program start: command line, logging set-up and the old-backup clean-up, on the real binary.
#include <regex>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

std::map<std::string, std::optional<std::string>> env_with_home(const std::filesystem::path& home) {
    return {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"NO_COLOR", "1"}};
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    test::TempDir home;
    auto help = test::run_program(test::tamsk_binary(), {"--help"}, env_with_home(home.path()));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Tamsk - Vector Brush Drawing Application"), std::string::npos);
    EXPECT_NE(help.out.find("FILE"), std::string::npos);
    EXPECT_NE(help.out.find("Optional file to open on startup"), std::string::npos);

    auto version = test::run_program(test::tamsk_binary(), {"--version"}, env_with_home(home.path()));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tamsk 0.1.7\n");
    EXPECT_FALSE(std::filesystem::exists(home / ".tamsk"));
}

TEST(CommandLine, ErrorsExitWithTwoBeforeAnythingStarts) {
    test::TempDir home;
    for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"}, {"a.tamsk", "b.tamsk"}}) {
        auto r = test::run_program(test::tamsk_binary(), args, env_with_home(home.path()));
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(home / ".tamsk"));
}

}  // namespace
