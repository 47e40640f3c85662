// Program start: command line, logging set-up and the old-backup clean-up, on the real binary.
#include <regex>

#include <gtest/gtest.h>

#include "test_support.h"
#include "unprivileged.h"

namespace {

// The environment handed to each launched program: HOME points at the test's temporary folder, so
// the .tamsk checks below look inside it, and PATH and NO_COLOR are fixed alongside.
std::map<std::string, std::optional<std::string>> env_with_home(const std::filesystem::path& home) {
    return {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"NO_COLOR", "1"}};
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    test::TempDir home;
    // Only pieces of the help text are checked, so rewording the rest of it does not break the
    // test.
    auto help = test::run_program(test::tamsk_binary(), {"--help"}, env_with_home(home.path()));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Tamsk - Vector Brush Drawing Application"), std::string::npos);
    EXPECT_NE(help.out.find("FILE"), std::string::npos);
    EXPECT_NE(help.out.find("Optional file to open on startup"), std::string::npos);

    auto version = test::run_program(test::tamsk_binary(), {"--version"}, env_with_home(home.path()));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tamsk 0.1.7\n");
    // Neither flag may create the data folder, so help and version must be answered before any
    // logging set-up.
    EXPECT_FALSE(std::filesystem::exists(home / ".tamsk"));
}

TEST(CommandLine, ErrorsExitWithTwoBeforeAnythingStarts) {
    test::TempDir home;
    // A flag takes no value, and an argument is text.
    for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"},
                                          {"a.tamsk", "b.tamsk"},
                                          {"--version=3"},
                                          {"--help=3"},
                                          {"-V=3"},
                                          {"-h="},
                                          {"drawing\xff.tamsk"},
                                          {"\xc0\xaf.tamsk"}}) {
        // Each list holds an unknown flag, two file names, a value attached to a flag, or a name
        // holding raw bytes. Every one must end with status 2, a usage message on standard error
        // and nothing on standard output.
        auto r = test::run_program(test::tamsk_binary(), args, env_with_home(home.path()));
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // No argument error may leave the data folder behind.
    EXPECT_FALSE(std::filesystem::exists(home / ".tamsk"));
}

}  // namespace

#include "auto_update.h"
#include "log_capture.h"
#include "platform/logging.h"
#include "platform/paths.h"

namespace {

TEST(HomeRule, HomeThenUserProfileThenCurrentFolder) {
    struct Case {
        const char* home;
        const char* profile;
        const char* expected;
    };
    // HOME wins whenever it is set, even when empty ("" gives ""). A HOME holding the malformed
    // byte sequences falls back to USERPROFILE. When neither is usable, "." is the result. A
    // well-formed non-ASCII HOME is kept as it is.
    const Case cases[] = {{"/h", "/p", "/h"},           {nullptr, "/p", "/p"},         {nullptr, nullptr, "."},
                          {"", "/p", ""},               {"/x/\xc0\xaf", "/p", "/p"},  // overlong
                          {"/x/\xed\xa0\x80", "/p", "/p"},  // surrogate
                          {"/x/\xe2\x82", nullptr, "."}, {"/h\u00e9", "/p", "/h\u00e9"}};
    for (const auto& c : cases) {
        // These calls change the test process's own environment, and it is left with HOME set to
        // "/h" afterwards.
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        c.profile ? ::setenv("USERPROFILE", c.profile, 1) : ::unsetenv("USERPROFILE");
        EXPECT_EQ(platform::home_dir(), std::filesystem::path(c.expected));
    }
    ::setenv("HOME", "/h", 1);
    // The logs folder is .tamsk/logs under the home folder.
    EXPECT_EQ(platform::data_dir() / "logs", std::filesystem::path("/h/.tamsk/logs"));
}

// Each test gets a fresh folder and a log capture, and the tests expect exactly the lines
// cleanup_old_backup writes.
struct BackupCleanup : ::testing::Test {
    test::TempDir dir;
    test::LogCapture log;
};

TEST_F(BackupCleanup, BackupPathReplacesOrAddsTheExtension) {
    EXPECT_EQ(backup_path_for("/opt/tamsk"), std::filesystem::path("/opt/tamsk.old"));
    // The extension is replaced by ".old", or ".old" is added when there is none.
    EXPECT_EQ(backup_path_for("/opt/tamsk.bin"), std::filesystem::path("/opt/tamsk.old"));
}

TEST_F(BackupCleanup, NothingLoggedWithoutABackup) {
    cleanup_old_backup(dir / "tamsk");
    // A missing backup file and no program path at all both return quietly.
    cleanup_old_backup(std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BackupCleanup, BackupDeletedAndNamed) {
    test::write_file(dir / "tamsk.old", "old program");
    cleanup_old_backup(dir / "tamsk");
    EXPECT_FALSE(std::filesystem::exists(dir / "tamsk.old"));
    // The INFO line under the auto_update target names the full backup path.
    EXPECT_TRUE(log.has("INFO tamsk::auto_update: Cleaned up old backup: " + (dir / "tamsk.old").string()));
}

TEST_F(BackupCleanup, OnlyARegularFileThatIsNotTheRunningProgramIsDeleted) {
    std::filesystem::create_directory(dir / "tamsk.old");
    cleanup_old_backup(dir / "tamsk");
    // A folder at the backup path is left in place.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tamsk.old"));
    std::filesystem::remove(dir / "tamsk.old");
    test::write_file(dir / "victim", "keep");
    // Here the backup path is a link to another file. Neither the link nor its target may be
    // removed, and neither refusal logs anything.
    std::filesystem::create_symlink(dir / "victim", dir / "tamsk.old");
    cleanup_old_backup(dir / "tamsk");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "tamsk.old"));
    EXPECT_EQ(test::read_file(dir / "victim"), "keep");
    EXPECT_TRUE(log.lines().empty());

    // A program whose own name ends in ".old" is its own backup path, and stays.
    test::TempDir home, bin;
    std::filesystem::copy_file(test::tamsk_binary(), bin / "tamsk.old");
    // The start message shows the run got past the clean-up step, and the copy must still exist
    // afterwards.
    auto r = test::run_program(bin / "tamsk.old", {}, env_with_home(home.path()));
    EXPECT_NE(r.out.find("Tamsk application starting..."), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::exists(bin / "tamsk.old"));
    EXPECT_EQ(r.out.find("Cleaned up old backup"), std::string::npos) << r.out;
}

TEST_F(BackupCleanup, UndeletableBackupIsAWarning) {
    // The test folder is opened to every user so the child run below can reach the locked folder
    // inside it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
    std::filesystem::create_directory(dir / "locked");
    test::write_file(dir / "locked" / "tamsk.old", "old program");
    // With the folder read-only, the file inside cannot be removed, because removing an entry
    // needs write permission on its folder.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms(0555));
    std::string why;
    auto lines = test::run_unprivileged(
        [&] {
            test::LogCapture child_log;
            cleanup_old_backup(dir / "locked" / "tamsk");
            std::string out;
            for (const auto& line : child_log.lines()) out += line + "\n";
            return out;
        },
        why);
    // Permissions are restored before any skip or assertion, so the locked folder can be emptied
    // again.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms(0755));
    // When run_unprivileged returns no value, it fills why, and the test is skipped rather than
    // failed.
    if (!lines) GTEST_SKIP() << why;
    // The failure is a single WARN line carrying the system's reason, and the file survives.
    EXPECT_EQ(*lines, "WARN tamsk::auto_update: Failed to clean up old backup: Permission denied\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "locked" / "tamsk.old"));
}

}  // namespace

namespace {

// Runs without a display: whatever the window does, start-up before it is what is checked here.
TEST(ProgramStart, SecondRunAppendsToTheDaysFile) {
    test::TempDir home;
    // Exit statuses are ignored: both runs share one home, and only what they log is checked.
    for (int i = 0; i < 2; ++i) test::run_program(test::tamsk_binary(), {"drawing.tamsk"}, env_with_home(home.path()));
    std::string log;
    int files = 0;
    // All files in the log folder are joined. With one file, this is the day's file, whose first
    // line the next check expects at offset 28, right after a 28-character prefix.
    for (const auto& e : std::filesystem::directory_iterator(home / ".tamsk/logs")) {
        ++files;
        log += test::read_file(e.path());
    }
    EXPECT_EQ(files, 1);  // unless the two runs straddle midnight UTC
    // Each run's first line.
    EXPECT_EQ(log.find(" INFO tamsk: Logging initialized. Logs will be saved to: " + (home / ".tamsk/logs").string()),
              28u);
    // p is moved one past each match so the same match is not counted twice. Two starts mean the
    // second run appended to the file instead of replacing it.
    size_t starts = 0;
    for (size_t p = 0; (p = log.find(" INFO tamsk: Tamsk application starting...\n", p)) != std::string::npos; ++p)
        ++starts;
    EXPECT_EQ(starts, 2u);
}

TEST(ProgramStart, DaysFileExistsFromTheStartWhateverTheFilter) {
    for (const char* filter : {"off", "warn"}) {
        test::TempDir home;
        auto env = env_with_home(home.path());
        env["TAMSK_LOG"] = filter;
        test::run_program(test::tamsk_binary(), {}, env);
        // The expected name comes from daily_log_file_name for the current time, so the file must
        // exist even with logging off or filtered to warnings.
        const auto day = home / (".tamsk/logs/" + logging::daily_log_file_name(std::chrono::system_clock::now()));
        EXPECT_TRUE(std::filesystem::is_regular_file(day)) << filter;
    }
}

TEST(ProgramStart, WithoutADisplayTheEventLoopFailsWithTheWindowingLibrarysText) {
    test::TempDir home;
    auto env = env_with_home(home.path());
    // A nullopt value removes the variable from the child's environment.
    env["XDG_RUNTIME_DIR"] = std::nullopt;
    auto r = test::run_program(test::tamsk_binary(), {}, env);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("Failed to create event loop: [^\n]+\n"))) << r.err;
    const std::string cause = r.err.substr(0, r.err.size() - 1);
    // The standard-error line, without its newline, must also appear in standard output after "
    // ERROR tamsk: ".
    EXPECT_NE(r.out.find(" ERROR tamsk: " + cause + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Application exited successfully"), std::string::npos);
}

TEST(ProgramStart, UncreatableLogFolderMeansNoLoggingAtAllWithTheSystemsReason) {
    struct Case {
        const char* file;  // a plain file where a folder must be
        const char* reason;
    } cases[] = {{".tamsk", "Not a directory"}, {".tamsk/logs", "File exists"}};
    for (const Case& c : cases) {
        test::TempDir home;
        std::filesystem::create_directories((home / c.file).parent_path());
        test::write_file(home / c.file, "not a folder");
        auto r = test::run_program(test::tamsk_binary(), {}, env_with_home(home.path()));
        // The text before "\nContinuing" must be exactly the prefix followed by the reason.
        EXPECT_EQ(r.err.substr(0, r.err.find("\nContinuing")), std::string("Failed to initialize logging: ") + c.reason)
            << r.err;
        EXPECT_NE(r.err.find("\nContinuing without file logging...\n"), std::string::npos);
        EXPECT_EQ(r.out, "");  // not even the console
        // The blocking file is left untouched.
        EXPECT_EQ(test::read_file(home / c.file), "not a folder");
    }
}

TEST(ProgramStart, HomeTheUserCannotWriteMeansNoLoggingWithTheSystemsReason) {
    test::TempDir home;
    // The home folder is made read-only, so the data folder cannot be created in it.
    std::filesystem::permissions(home.path(), std::filesystem::perms(0555));
    test::ReachableCopy program(test::tamsk_binary());
    std::string why;
    auto output = test::run_unprivileged(
        [&] {
            auto r = test::run_program(program.path(), {}, env_with_home(home.path()), home.path());
            // The first standard-error line and all of standard output are joined with "|", so one
            // comparison checks both, and standard output must be empty.
            return r.err.substr(0, r.err.find('\n')) + "|" + r.out;
        },
        why);
    if (!output) GTEST_SKIP() << why;
    EXPECT_EQ(*output, "Failed to initialize logging: Permission denied|");
    EXPECT_FALSE(std::filesystem::exists(home / ".tamsk"));
}

}  // namespace
