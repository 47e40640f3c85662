// Bug reports: the record's parts, the log tail, and whole submissions in a temporary home
// folder, the screenshot rendered off screen on the software adapter with validation on.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/tamsk_app.h"
#include "bug_report.h"
#include "gpu_test_support.h"
#include "log_capture.h"
#include "peak_memory.h"
#include "platform/image_codec.h"
#include "test_support.h"

namespace {

using nlohmann::json;

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    // Saves any value the variable already has, so the destructor can put it back instead of
    // leaving the test's value in the process environment.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or removes the variable when it was unset before; either way later
    // tests see the environment as it was.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

// All-ones and all-zero bytes show which bits uuid_v4 forces: the version nibble always reads 4,
// and the variant nibble keeps only its low two bits, giving b from ones and 8 from zeros.
TEST(BugReportParts, IdIsAVersion4Uuid) {
    std::array<std::uint8_t, 16> ones;
    ones.fill(0xFF);
    EXPECT_EQ(uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(uuid_v4({}), "00000000-0000-4000-8000-000000000000");
    // Two draws from the random source must differ; each comes back wrapped, so both are checked
    // before comparing.
    auto a = random_id_bytes(), b = random_id_bytes();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

// std::tm counts months from 0 and years from 1900, so tm_mon 11 is the twelfth month and the year
// field is the offset from 1900.
TEST(BugReportParts, TimestampAndFileStamp) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 18;
    t.tm_min = 3;
    t.tm_sec = 12;
    struct Case {
        long offset;
        std::uint32_t nanos;
        const char* text;
    } cases[] = {
        {3600, 345'678'000, "2026-12-14T18:03:12.345678+01:00"},
        {3600, 345'000'000, "2026-12-14T18:03:12.345+01:00"},
        {0, 0, "2026-12-14T18:03:12+00:00"},
        {-12600, 1, "2026-12-14T18:03:12.000000001-03:30"},
        {19800, 120'000'000, "2026-12-14T18:03:12.120+05:30"},
    };
    // Fractions are cut to 3, 6 or 9 digits, whichever holds every nonzero digit: 345678000 ns
    // gives .345678, 120000000 ns keeps .120, 1 ns needs all nine, and 0 ns writes none. Offsets
    // in seconds become hours and minutes, so -12600 is -03:30 and 19800 is +05:30.
    for (const auto& c : cases) EXPECT_EQ(rfc3339_timestamp(t, c.offset, c.nanos), c.text);
    // file_stamp turns colons into dashes and a plus sign into an underscore, while a minus stays,
    // so a negative offset reads -03-30 after the seconds.
    EXPECT_EQ(file_stamp("2026-12-14T18:03:12.345678+01:00"), "2026-12-14T18-03-12.345678_01-00");
    EXPECT_EQ(file_stamp("2026-12-14T18:03:12-03:30"), "2026-12-14T18-03-12-03-30");
}

TEST(BugReportParts, BlankTitlesAndGpuInfo) {
    // Ideographic space, no-break space and the paragraph separator count as blank, but a
    // zero-width space does not.
    for (const char* blank : {"", "   ", "\t\r\n", "\u3000 \u00A0\u2029"}) EXPECT_TRUE(is_blank(blank)) << blank;
    for (const char* text : {" a ", "\u200B", "x"}) EXPECT_FALSE(is_blank(text)) << text;

    // The timestamp period is printed in its shortest form, so 1.0 reads "1" and 0.5 reads "0.5".
    EXPECT_EQ(gpu_info_text("Vulkan", "Bgra8Unorm", 1.0f), "Backend: Vulkan, Format: Bgra8Unorm, Timestamp period: 1");
    EXPECT_EQ(gpu_info_text("Vulkan", "Rgba8Unorm", 0.5f), "Backend: Vulkan, Format: Rgba8Unorm, Timestamp period: 0.5");
    // A large period is written out in full digits with no exponent, as the exact value of the
    // float nearest 1e20.
    EXPECT_TRUE(gpu_info_text("Vulkan", "Bgra8Unorm", 1e20f).ends_with(", Timestamp period: 100000002004087734272"));
}

TEST(BugReportParts, JsonLayout) {
    // Fields in order: id, timestamp, title, description, system info, app state, recent logs and
    // the screenshot's file name.
    BugReport report{"id-1",
                     "2026-12-14T18:03:12+00:00",
                     "  Crash \"here\"  ",
                     "",
                     {"macos", "macOS", "Backend: Vulkan, Format: Bgra8Unorm, Timestamp period: 1"},
                     {5, 2, std::nullopt, true},
                     {},
                     std::nullopt};
    // Keys come out in field order with two-space indents; the title keeps its spaces and its
    // escaped quotes, and absent optional values become null.
    EXPECT_EQ(report.to_json(), R"({
  "id": "id-1",
  "timestamp": "2026-12-14T18:03:12+00:00",
  "title": "  Crash \"here\"  ",
  "description": "",
  "system_info": {
    "os": "macos",
    "os_version": "macOS",
    "gpu_info": "Backend: Vulkan, Format: Bgra8Unorm, Timestamp period: 1"
  },
  "app_state": {
    "num_strokes": 5,
    "num_layers": 2,
    "current_file_path": null,
    "has_unsaved_changes": true
  },
  "recent_logs": [],
  "screenshot_filename": null
})");
    // Filling the optional parts and parsing the text back checks that they are written as a list
    // and as strings.
    report.recent_logs = {"a", "b"};
    report.screenshot_filename = "s.png";
    report.app_state.current_file_path = "/tmp/x.tamsk";
    json back = json::parse(report.to_json());
    EXPECT_EQ(back["recent_logs"], json({"a", "b"}));
    EXPECT_EQ(back["screenshot_filename"], "s.png");
    EXPECT_EQ(back["app_state"]["current_file_path"], "/tmp/x.tamsk");
}

std::string numbered_lines(int n, const char* ending = "\n") {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + ending;
    return s;
}

// Moves a file's modification time into the past, so a test can choose which file counts as the
// newest.
void set_age(const std::filesystem::path& p, int seconds_ago) {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

// Each case is one log file: only its last 100 lines are kept, "\r\n" endings are stripped, and an
// empty file gives no lines.
TEST(RecentLogs, LastHundredLinesOfTheNewestLogFile) {
    struct Case {
        std::string content;
        std::size_t count;
        std::string first, last;
    } cases[] = {
        {numbered_lines(150), 100, "line 51", "line 150"},
        {numbered_lines(30), 30, "line 1", "line 30"},
        {numbered_lines(3, "\r\n"), 3, "line 1", "line 3"},
        {"a\n\xff\xfe bad\nb", 2, "a", "b"},  // a line that is not UTF-8 is skipped; the last needs no ending
        {std::string(20000, 'x') + "\nend\n", 2, std::string(20000, 'x'), "end"},
        // Read from the end in blocks of 64 KiB: a line across several of them, and a "\r\n"
        // whose "\n" begins the last block.
        {"start\n" + std::string(200000, 'z') + "\nend", 3, "start", "end"},
        {"first\r\n" + std::string(65534, 'y') + "\n", 2, "first", std::string(65534, 'y')},
        {"\n\nlast", 3, "", "last"},
        {"", 0, "", ""},
    };
    // A fresh folder per case, so the written file is the only log there.
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir / "tamsk.log.2026-12-14", c.content);
        auto lines = collect_recent_logs(dir.path());
        // Only the first 40 characters of the content go into the failure message, since some
        // cases are hundreds of kilobytes long.
        ASSERT_EQ(lines.size(), c.count) << c.content.substr(0, 40);
        if (c.count == 0) continue;
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back(), c.last);
    }
}

// A long log costs what its last lines hold: 256 MiB of nothing, then the lines.
TEST(RecentLogs, ALongLogIsReadFromItsEnd) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "tamsk.log.2026-12-14";
    test::write_file(file, "");
    // Extends the empty file with zero bytes to 256 MiB.
    std::filesystem::resize_file(file, std::uintmax_t{256} << 20);
    {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        // The newline closes the run of zeros, so the numbered lines are the file's whole tail.
        out << "\n" << numbered_lines(150);
    }
    test::PeakMemory memory;
    auto lines = collect_recent_logs(dir.path());
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.front(), "line 51");
    EXPECT_EQ(lines.back(), "line 150");
    // Growth is checked only when the peak could be reset; the 16 MiB bound is far below the
    // file's size, so the reading cannot have taken it in whole.
    if (memory.reset()) {
        EXPECT_LT(memory.growth_kib(), 16 * 1024);
    }
}

// A pipe waits for a writer and a device never ends: in the newest log file's place, either is
// refused without waiting or reading.
TEST(RecentLogs, APipeOrADeviceInTheNewestPlaceIsRefused) {
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "FIFO" : "link to /dev/zero");
        test::TempDir dir;
        test::write_file(dir / "tamsk.log.2026-12-13", "older\n");
        // The ordinary file is made older, so the FIFO or the link counts as the newest log.
        set_age(dir / "tamsk.log.2026-12-13", 100);
        const std::filesystem::path newest = dir / "tamsk.log.2026-12-14";
        if (pipe) {
            // Opening this FIFO for reading would block until a writer appears, so the test hangs
            // if the type check does not come first.
            ASSERT_EQ(::mkfifo(newest.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", newest);
        }
        test::LogCapture log;
        test::PeakMemory memory;
        // The caller gets a single fallback line in place of log lines, and the same text is
        // logged as an error.
        EXPECT_EQ(collect_recent_logs(dir.path()), std::vector<std::string>{"Failed to read log file: not a regular file"});
        EXPECT_TRUE(log.has("ERROR tamsk::bug_report: Failed to read log file: not a regular file"));
        if (memory.reset()) {
        EXPECT_LT(memory.growth_kib(), 16 * 1024);
    }
    }
}

TEST(RecentLogs, TheMostRecentlyModifiedFileWinsWhateverItsName) {
    test::TempDir dir;
    test::write_file(dir / "tamsk.log.2026-12-15", "newest date\n");
    test::write_file(dir / "tamsk.log.2026-12-10", "oldest date, latest change\n");
    test::write_file(dir / "other.log", "older\n");
    // Never backdated, this file is the newest of all, yet it is passed over because its extension
    // is not a log one.
    test::write_file(dir / "notes.txt", "not a log\n");  // newer still, but no log file
    // Modification times order the files: the file whose name carries the later date is the
    // oldest, and the one with the earlier date the newest.
    set_age(dir / "tamsk.log.2026-12-15", 300);
    set_age(dir / "other.log", 200);
    set_age(dir / "tamsk.log.2026-12-10", 100);
    EXPECT_EQ(collect_recent_logs(dir.path()), std::vector<std::string>{"oldest date, latest change"});

    // Written now and so the newest, this file counts because its extension begins with "log".
    test::write_file(dir / "app.logfile", "extension begins with log\n");
    EXPECT_EQ(collect_recent_logs(dir.path()), std::vector<std::string>{"extension begins with log"});
}

TEST(RecentLogs, FallbackTexts) {
    test::TempDir dir;
    {
        test::LogCapture log;
        // A missing folder gives a general fallback text, while the log records the system's
        // reason.
        EXPECT_EQ(collect_recent_logs(dir / "missing"), std::vector<std::string>{"Failed to read log files"});
        EXPECT_TRUE(log.has("ERROR tamsk::bug_report: Failed to read log directory: No such file or directory"));
    }
    // By std::filesystem's rules none of these has an extension beginning with "log": ".log" is a
    // name with no extension, "logbook" has none, and "lo" is too short.
    for (const char* name : {"readme.txt", ".log", "logbook", "tamsk.lo"}) test::write_file(dir / name, "x\n");
    EXPECT_EQ(collect_recent_logs(dir.path()), std::vector<std::string>{"No log files found"});

    // The newest "log file" is a folder: it opens but cannot be read, and the reading ends.
    std::filesystem::create_directory(dir / "tamsk.log.2026-12-16");
    // A folder as the newest entry gives an empty list, not a fallback text.
    EXPECT_TRUE(collect_recent_logs(dir.path()).empty());
}

// A whole submission on the software adapter: HOME is a temporary folder.
class SubmitBugReportTest : public ::testing::Test {
protected:
    // Size of the off-screen surface; the screenshot must come back at exactly these dimensions.
    static constexpr std::uint32_t width = 64, height = 48;

    void SetUp() override {
        // Gives the app a software device, queue and renderer rendering to a BGRA surface of this
        // size.
        ASSERT_TRUE(test::install_software_gpu(app, gpu::TextureFormat::Bgra8Unorm, width, height));
        draw_red_square();

        // Two log lines that the reports should carry under recent_logs.
        std::filesystem::create_directories(home / ".tamsk" / "logs");
        test::write_file(home / ".tamsk" / "logs" / "tamsk.log.2026-12-14", "first\nsecond\n");
    }

    // Any validation message raised by the device during the test fails it.
    void TearDown() override { test::expect_no_gpu_messages(app.instance, app.device); }

    // Canvas (0, 0)..(16, 16) in red, as the frame would have uploaded it.
    void draw_red_square() {
        // Four red corners joined as the triangles 0-1-2 and 0-2-3.
        std::vector<CanvasVertex> v = {{{0, 0}, {1, 0, 0, 1}}, {{16, 0}, {1, 0, 0, 1}}, {{16, 16}, {1, 0, 0, 1}},
                                       {{0, 16}, {1, 0, 0, 1}}};
        std::vector<std::uint32_t> i = {0, 1, 2, 0, 2, 3};
        test::upload_mesh(app.device, app.queue, app.stroke_renderer, v, i);
        // Zoom 1 and no pan map canvas units to pixels one-to-one, so the square covers pixels 0
        // to 16 on both axes.
        Uniforms u = view_transform(width, height, 1, 0, 0);
        app.queue.write_buffer(app.stroke_renderer.uniform_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&u), sizeof u});
    }

    // Sorted by path, a record named "bug_report_" comes before its "screenshot_" file.
    std::vector<std::filesystem::path> reports() const {
        std::vector<std::filesystem::path> out;
        // With no reports folder the list is empty instead of the iterator throwing.
        if (!std::filesystem::exists(home / ".tamsk" / "bug_reports")) return out;
        for (const auto& e : std::filesystem::directory_iterator(home / ".tamsk" / "bug_reports")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Members are built in declaration order: the temporary home, then HOME pointed at it, then
    // the app; destruction runs the other way, so HOME is restored only after the app is gone.
    test::TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    TamskApp app;
};

TEST_F(SubmitBugReportTest, WithScreenshotWritesBothFilesAndTheRecordNamesThePng) {
    // Layer id, name, visibility and strokes; the hidden layer's strokes still count, giving 5
    // strokes over 2 layers.
    Layer hidden{1, "Hidden", false, {}};
    Layer shown{2, "Shown", true, {}};
    for (int k = 0; k < 3; ++k) hidden.strokes.emplace_back(std::array<float, 4>{0, 0, 0, 1}, 2.0f, BrushType::Circle);
    for (int k = 0; k < 2; ++k) shown.strokes.emplace_back(std::array<float, 4>{0, 0, 0, 1}, 2.0f, BrushType::Circle);
    // Replacing the drawing this way leaves no unsaved changes, as the record shows.
    app.document_state.drop_drawing({hidden, shown});
    app.bug_report_title = "  Brush lags  ";
    app.bug_report_description = "Line one\nLine two";
    app.include_screenshot = true;

    test::LogCapture log;
    testing::internal::CaptureStdout();
    app.submit_bug_report();
    std::string out = testing::internal::GetCapturedStdout();

    auto files = reports();
    ASSERT_EQ(files.size(), 2u);
    const std::filesystem::path& record_path = files[0];
    const std::filesystem::path& png_path = files[1];
    ASSERT_TRUE(record_path.filename().string().starts_with("bug_report_"));
    ASSERT_TRUE(png_path.filename().string().starts_with("screenshot_"));
    // One stamp names both.
    EXPECT_EQ(record_path.stem().string().substr(11), png_path.stem().string().substr(11));

    json record = json::parse(test::read_file(record_path));
    EXPECT_EQ(record["screenshot_filename"], png_path.filename().string());
    EXPECT_EQ(record["title"], "  Brush lags  ");
    EXPECT_EQ(record["description"], "Line one\nLine two");
    EXPECT_EQ(record["app_state"], json({{"num_strokes", 5}, {"num_layers", 2}, {"current_file_path", nullptr},
                                         {"has_unsaved_changes", false}}));
    EXPECT_EQ(record["recent_logs"], json({"first", "second"}));
    EXPECT_EQ(record["system_info"]["os"], "macos");
    EXPECT_TRUE(record["system_info"]["gpu_info"].get<std::string>().starts_with("Backend: Vulkan, Format: Bgra8Unorm, Timestamp period: "));
    std::string id = record["id"];
    // 36 characters is the UUID text form, and position 14 is its version digit.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    // The stamp in the file names is derived from the record's own timestamp.
    EXPECT_EQ(file_stamp(record["timestamp"].get<std::string>()), record_path.stem().string().substr(11));

    // The canvas at the surface's size: the red square in true colours on the light background.
    auto image = platform::decode_png(test::read_file(png_path));
    ASSERT_TRUE(image) << image.error().message();
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    // Four bytes per pixel in rows of the image's width, in red, green, blue, alpha order.
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = image->pixels.data() + (y * width + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Inside the red square; the second point lies outside it, on the background.
    EXPECT_EQ(pixel(8, 8), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(40, 30), (std::array<int, 4>{245, 245, 245, 255}));

    EXPECT_TRUE(log.has("INFO tamsk::bug_report: Screenshot saved to: " + png_path.string()));
    EXPECT_TRUE(log.has("INFO tamsk::bug_report: Bug report saved to: " + record_path.string()));
    EXPECT_TRUE(log.has("INFO tamsk::app: Bug report saved successfully to: " + record_path.string()));
    EXPECT_EQ(out, "Bug report saved to: " + record_path.string() + "\n");
}

TEST_F(SubmitBugReportTest, WithoutScreenshotOnlyTheRecordIsWritten) {
    // The 0xff byte is not UTF-8; the record carries the replacement character U+FFFD in its
    // place.
    app.document_state.current_file_path = home / "drawing\xff.tamsk";
    app.document_state.has_unsaved_changes = true;
    app.bug_report_title = "No picture";
    app.include_screenshot = false;
    test::LogCapture log;
    testing::internal::CaptureStdout();
    app.submit_bug_report();
    testing::internal::GetCapturedStdout();
    auto files = reports();
    ASSERT_EQ(files.size(), 1u);
    json record = json::parse(test::read_file(files[0]));
    EXPECT_TRUE(record["screenshot_filename"].is_null());
    EXPECT_EQ(record["app_state"]["current_file_path"], (home / "drawing\uFFFD.tamsk").string());
    EXPECT_EQ(record["app_state"]["has_unsaved_changes"], true);
    // "creenshot" matches both the capitalised and the lower-case word, so no line may mention a
    // screenshot.
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("creenshot"), std::string::npos) << line;
}

// A pipe where the newest log file is would once hold Submit for good: the report is written and
// says why it has no log lines.
TEST_F(SubmitBugReportTest, APipeAsTheNewestLogFileStillWritesTheReport) {
    const std::filesystem::path logs = home / ".tamsk" / "logs";
    // The real log is made older, so the FIFO created next is the newest file.
    set_age(logs / "tamsk.log.2026-12-14", 100);
    ASSERT_EQ(::mkfifo((logs / "tamsk.log.2026-12-15").c_str(), 0600), 0);
    app.bug_report_title = "Frozen?";
    app.include_screenshot = false;
    testing::internal::CaptureStdout();
    app.submit_bug_report();
    testing::internal::GetCapturedStdout();
    auto files = reports();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(json::parse(test::read_file(files[0]))["recent_logs"], json({"Failed to read log file: not a regular file"}));
}

TEST_F(SubmitBugReportTest, BlankTitleWritesNothing) {
    // A no-break space counts as blank, so this title is refused.
    app.bug_report_title = " \t\u00A0";
    test::LogCapture log;
    app.submit_bug_report();
    EXPECT_TRUE(reports().empty());
    // Not even the folder is created when the title is refused.
    EXPECT_FALSE(std::filesystem::exists(home / ".tamsk" / "bug_reports"));
    // The refusal is the only line logged, so the logs are not read either.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR tamsk::app: Bug report title cannot be empty"});
}

TEST_F(SubmitBugReportTest, UnwritableHomeReportsTheFailureOnLogAndStandardError) {
    test::TempDir other;
    // A file where the .tamsk folder should be, so no folder under it can be created.
    test::write_file(other / ".tamsk", "a file, not a folder");
    // Overrides the fixture's HOME and is undone at the end of the test body, before the fixture
    // restores its own.
    ScopedEnv blocked{"HOME", other.path().string()};
    app.bug_report_title = "Cannot save";
    test::LogCapture log;
    testing::internal::CaptureStderr();
    app.submit_bug_report();
    std::string err = testing::internal::GetCapturedStderr();
    // Standard error gets only the report's failure, while the log also records the screenshot
    // failing and the log folder being unreadable through the file.
    EXPECT_EQ(err, "Failed to save bug report: Failed to create bug report directory\n");
    EXPECT_TRUE(log.has("ERROR tamsk::app: Failed to save screenshot: Failed to create bug report directory"));
    EXPECT_TRUE(log.has("ERROR tamsk::app: Failed to save bug report: Failed to create bug report directory"));
    EXPECT_TRUE(log.has("ERROR tamsk::bug_report: Failed to read log directory: Not a directory"));
}

}  // namespace
