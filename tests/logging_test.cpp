// The logging pipeline: line format, filter directives, daily files and the logging-off case.
#include <chrono>
#include <cstdio>
#include <regex>

#include <SDL_log.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/logging.h"
#include "test_support.h"

namespace {

using namespace std::chrono;
using spdlog::level::level_enum;

// Adds whole days, hours, minutes and seconds to the UTC date as a sys_days, so each test gets an
// exact instant that does not depend on the machine's clock or time zone; utc(2026, 12, 14, 9, 5,
// 3) is midnight of that day plus 9 h 5 min 3 s.
sys_seconds utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

// Flushes first so records the sink has buffered reach the temporary file, then rewinds, so the
// result is everything written to this console since it was opened, not just since the last read.
std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
}

// The level field is five characters, right-aligned, so "WARN" and "INFO" carry a leading space;
// the time has six fractional digits and ends in Z.
const std::regex plain_line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (ERROR| WARN| INFO|DEBUG|TRACE) [\w:]+: .*)");

TEST(LogLine, PlainAndColouredForms) {
    // Adding 42 microseconds shows the fraction zero-padded to six digits: ".000042".
    auto t = utc(2026, 12, 14, 9, 5, 3) + microseconds(42);
    EXPECT_EQ(logging::format_line(t, level_enum::info, "tamsk", "Hello", false),
              "2026-12-14T09:05:03.000042Z  INFO tamsk: Hello\n");
    EXPECT_EQ(logging::format_line(t, level_enum::err, "tamsk::app", "x", false),
              "2026-12-14T09:05:03.000042Z ERROR tamsk::app: x\n");
    // The timestamp "2026-12-14T09:05:03.000042Z" is 27 characters, so position 27 holds the
    // separating space, then the padded " WARN", then the space before the target.
    EXPECT_EQ(logging::format_line(t, level_enum::warn, "a", "b", false).substr(27, 7), "  WARN ");

    std::string coloured = logging::format_line(t, level_enum::info, "tamsk", "Hello", true);
    EXPECT_NE(coloured.find("\x1b["), std::string::npos);
    // Removing every SGR sequence (ESC, '[', digits or semicolons, 'm') must leave exactly the
    // plain line, so colour adds codes and changes nothing else.
    std::string stripped = std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_EQ(stripped, "2026-12-14T09:05:03.000042Z  INFO tamsk: Hello\n");
}

TEST(LogFilter, Directives) {
    struct Case {
        const char* text;
        const char* target;
        level_enum expected;
    };
    // Each case names the level a target gets. "off" means no record passes. A bare level sets the
    // default, a bare target passes every level (trace), level names ignore case, and a directive
    // for a deeper path does not reach its parent.
    const Case cases[] = {
        {"info", "tamsk::app", level_enum::info},
        {"tamsk::app=debug", "tamsk::app", level_enum::debug},
        {"tamsk::app=debug", "tamsk::application", level_enum::off},  // whole path segments only
        {"tamsk::app=debug", "tamsk", level_enum::off},
        {"warn,tamsk=info", "tamsk::document", level_enum::info},
        {"warn,tamsk=info", "gpu::hal", level_enum::warn},
        {"info,gpu=error", "gpu::core", level_enum::err},
        {"tamsk", "tamsk::app", level_enum::trace},
        {"ERROR", "x", level_enum::err},
        {"", "tamsk", level_enum::off},
    };
    for (const auto& c : cases) {
        auto f = logging::parse_filter(c.text);
        ASSERT_TRUE(f) << c.text;
        EXPECT_EQ(f->level_for(c.target), c.expected) << c.text << " / " << c.target;
    }
    // These fail for an unknown level name, an empty target, an empty directive or a space in a
    // target, and a second '='.
    for (const char* bad : {"tamsk=loud", "=info", "info,,a b", "a=b=c"})
        EXPECT_FALSE(logging::parse_filter(bad)) << bad;
}

// The GPU library's three targets start at warn, while everything under tamsk starts at info.
TEST(LogFilter, DefaultPassesInfoButGpuInternalsFromWarn) {
    auto f = logging::default_filter();
    EXPECT_EQ(f.level_for("tamsk"), level_enum::info);
    EXPECT_EQ(f.level_for("tamsk::auto_update"), level_enum::info);
    EXPECT_EQ(f.level_for(logging::gpu_core_target), level_enum::warn);
    EXPECT_EQ(f.level_for(logging::gpu_hal_target), level_enum::warn);
    EXPECT_EQ(f.level_for(logging::gpu_shader_target), level_enum::warn);
}

TEST(LogFile, NamedAfterTheUtcDay) {
    // The name follows the UTC calendar day: 23:59:59 still belongs to the 14th, and the first
    // second of a year gives the new year's date.
    EXPECT_EQ(logging::daily_log_file_name(utc(2026, 12, 14, 0, 0, 0)), "tamsk.log.2026-12-14");
    EXPECT_EQ(logging::daily_log_file_name(utc(2026, 12, 14, 23, 59, 59)), "tamsk.log.2026-12-14");
    EXPECT_EQ(logging::daily_log_file_name(utc(2027, 1, 1, 0, 0, 0)), "tamsk.log.2027-01-01");
}

// Each test gets its own temporary folder and temporary console, and init reconfigures the
// process-wide logging to write to them. The log folder is nested below paths that do not exist
// yet.
struct Pipeline : ::testing::Test {
    test::TempDir dir;
    std::FILE* console = std::tmpfile();
    // The console is closed when the test ends.
    ~Pipeline() override { std::fclose(console); }

    bool init(std::optional<std::string> filter = std::nullopt, bool colour = false) {
        logging::LoggingSetup s;
        s.log_dir = dir / "home/.tamsk/logs";
        s.filter_value = std::move(filter);
        s.colour = colour;
        s.console = console;
        return logging::init_logging(s);
    }
    std::filesystem::path log_dir() const { return dir / "home/.tamsk/logs"; }
};

TEST_F(Pipeline, BothOutputsGetEveryLineAndOnlyTheConsoleIsColoured) {
    // Colour is on here to show it reaches the console only.
    ASSERT_TRUE(init(std::nullopt, true));
    logging::logger("tamsk::app").info("Resizing surface to: {}x{}", 800, 600);
    // Debug is below the default info level for tamsk::app, and info is below the warn level for
    // gpu::hal, so only two of these four lines pass.
    logging::logger("tamsk::app").debug("hidden by the default filter");
    logging::logger(logging::gpu_hal_target).info("hidden too");
    logging::logger(logging::gpu_hal_target).warn("shown");

    std::string name = logging::daily_log_file_name(system_clock::now());
    std::string file = test::read_file(log_dir() / name);
    std::string out = read_all(console);

    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Three lines: the start-up message, then the two records that passed the filter.
    ASSERT_EQ(lines.size(), 3u) << file;
    for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, plain_line)) << l;
    EXPECT_TRUE(lines[0].ends_with(" INFO tamsk: Logging initialized. Logs will be saved to: " + log_dir().string()));
    EXPECT_TRUE(lines[1].ends_with(" INFO tamsk::app: Resizing surface to: 800x600"));
    EXPECT_TRUE(lines[2].ends_with(" WARN gpu::hal: shown"));
    EXPECT_EQ(file.find('\x1b'), std::string::npos);
    // With colour codes removed, the console output equals the file byte for byte, so both outputs
    // got the same lines.
    EXPECT_EQ(std::regex_replace(out, std::regex("\x1b\\[[0-9;]*m"), ""), file);
    EXPECT_NE(out.find('\x1b'), std::string::npos);
}

TEST_F(Pipeline, LinesGoToTheFileOfTheirUtcDayAndAreAppended) {
    ASSERT_TRUE(init());
    auto& log = logging::logger("tamsk");
    // The file is chosen by each record's own UTC time, so the records one second apart on either
    // side of midnight land in two files.
    log.log(utc(2026, 12, 14, 23, 59, 59), spdlog::source_loc{}, level_enum::info, "before midnight");
    log.log(utc(2026, 12, 15, 0, 0, 0), spdlog::source_loc{}, level_enum::info, "after midnight");
    // A second start on the same day keeps the lines already in that day's file and appends after
    // them.
    ASSERT_TRUE(init());  // a second start the same day
    log.log(utc(2026, 12, 15, 8, 0, 0), spdlog::source_loc{}, level_enum::info, "second run");

    EXPECT_EQ(test::read_file(log_dir() / "tamsk.log.2026-12-14"),
              "2026-12-14T23:59:59.000000Z  INFO tamsk: before midnight\n");
    EXPECT_EQ(test::read_file(log_dir() / "tamsk.log.2026-12-15"),
              "2026-12-15T00:00:00.000000Z  INFO tamsk: after midnight\n"
              "2026-12-15T08:00:00.000000Z  INFO tamsk: second run\n");
}

TEST_F(Pipeline, FilterVariableReplacesTheDefault) {
    // app is raised to debug and everything else uses warn.
    ASSERT_TRUE(init("tamsk::app=debug,warn"));
    logging::logger("tamsk::app").debug("app debug");
    logging::logger("tamsk").info("plain info");
    std::string out = read_all(console);
    EXPECT_NE(out.find("app debug"), std::string::npos);
    EXPECT_EQ(out.find("plain info"), std::string::npos);
    // The start-up message is written at INFO under "tamsk", below the warn default given here.
    EXPECT_EQ(out.find("Logging initialized"), std::string::npos);  // INFO under "tamsk" is filtered too
}

TEST_F(Pipeline, UnparsableFilterFallsBackAndEmptyFilterPassesNothing) {
    // "loud" is not a level, so parsing fails and the default filter applies, and init still
    // reports logging as on.
    ASSERT_TRUE(init("tamsk=loud"));
    logging::logger("tamsk").info("default applies");
    EXPECT_NE(read_all(console).find("default applies"), std::string::npos);

    // A fresh console keeps the second start's output apart from the first's; the old one, now
    // held in second, is closed by hand and the fixture closes the new one.
    std::FILE* second = std::tmpfile();
    std::swap(console, second);
    // An empty value parses and passes nothing, so even an error record is dropped. An unparsable
    // value falls back to the default instead.
    ASSERT_TRUE(init(""));
    logging::logger("tamsk").error("never shown");
    EXPECT_EQ(read_all(console), "");
    std::fclose(second);
}

TEST_F(Pipeline, UncreatableFolderTurnsLoggingOffWithTwoLinesOnStandardErrorAndNothingElse) {
    // A plain file where the .tamsk folder must go means the logs folder cannot be created.
    std::filesystem::create_directories(dir / "home.d");
    test::write_file(dir / "home.d/.tamsk", "a plain file");

    logging::LoggingSetup s;
    s.log_dir = dir / "home.d/.tamsk/logs";
    s.console = console;
    // Capture starts before init so its failure messages are caught.
    testing::internal::CaptureStderr();
    bool on = logging::init_logging(s);
    logging::logger("tamsk").error("dropped");
    // The libraries' records are dropped too, instead of reaching standard error on their own.
    g_log("Gtk", G_LOG_LEVEL_CRITICAL, "dropped");
    SDL_LogCritical(SDL_LOG_CATEGORY_VIDEO, "dropped");
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(on);
    // Standard error holds exactly these two lines, with the reason after the colon.
    EXPECT_TRUE(std::regex_match(err, std::regex("Failed to initialize logging: .+\nContinuing without file logging...\n")))
        << err;
    // The console gets nothing, not even the start-up message.
    EXPECT_EQ(read_all(console), "");
}

TEST_F(Pipeline, GlibAndSdlRecordsGoThroughTheFilterUnderTheirOwnTargets) {
    ASSERT_TRUE(init("info,sdl=trace"));
    // A GLib critical becomes ERROR and a warning becomes WARN, under the gtk target with the log
    // domain put before the message. SDL verbose becomes TRACE under sdl. The Gdk debug record is
    // below info and dropped.
    g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_event: assertion '%s' failed", "WIDGET_REALIZED_FOR_EVENT");
    g_log("GLib-GObject", G_LOG_LEVEL_WARNING, "a warning");
    g_log("Gdk", G_LOG_LEVEL_DEBUG, "hidden by the filter");
    SDL_LogVerbose(SDL_LOG_CATEGORY_VIDEO, "video %d", 3);
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "broken");
    std::string out = read_all(console);
    std::string file = test::read_file(log_dir() / logging::daily_log_file_name(system_clock::now()));
    // Colour is off, so the console and the file match exactly.
    EXPECT_EQ(out, file);
    for (const char* line : {"ERROR gtk: Gtk: gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT' failed\n",
                             " WARN gtk: GLib-GObject: a warning\n", "TRACE sdl: video 3\n", "ERROR sdl: broken\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << file;
    EXPECT_EQ(file.find("hidden by the filter"), std::string::npos);

    // With the filter on errors only, SDL is not asked for more.
    ASSERT_TRUE(init("error"));
    SDL_LogWarn(SDL_LOG_CATEGORY_VIDEO, "not built");
    // The filter's error threshold is handed to SDL as the category's priority, and SDL_LogWarn is
    // below it.
    EXPECT_EQ(SDL_LogGetPriority(SDL_LOG_CATEGORY_VIDEO), SDL_LOG_PRIORITY_ERROR);
}

TEST(LogSetup, NoColorMustBeNonEmptyToTurnColoursOff) {
    struct Case {
        const char* value;
        bool colour;
    };
    // Unset and empty both keep colour; only a non-empty value turns it off. setenv overwrites the
    // value the previous case left.
    for (auto [value, colour] : {Case{nullptr, true}, Case{"", true}, Case{"1", false}}) {
        if (value) ::setenv("NO_COLOR", value, 1);
        else ::unsetenv("NO_COLOR");
        EXPECT_EQ(logging::setup_from_environment().colour, colour) << (value ? value : "(unset)");
    }
    ::unsetenv("NO_COLOR");
}

}  // namespace
