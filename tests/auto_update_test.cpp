// The update check and the install, against a local HTTPS server and over copies of an
// executable in a temporary folder.
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/tamsk_app.h"
#include "app_flow.h"
#include "auto_update.h"
#include "https_test_server.h"
#include "log_capture.h"
#include "peak_memory.h"
#include "platform/http_client.h"
#include "platform/paths.h"

namespace {

using namespace std::chrono_literals;

// Turns text into a JSON string literal with its quotes and backslashes escaped, so a whole answer
// document can stand as the "body" value inside a route description.
std::string json_quoted(const std::string& s) { return nlohmann::json(s).dump(); }

// The record both forms in ObjectAndArrayForms must produce, in the struct's field order; its
// asset_size is 2^64−1, the largest uint64_t, which a double cannot hold exactly, so only an
// integer parse keeps it.
const UpdateInfo sample{"0.1.7", "0.2.0", true, "Faster brushes", "2026-12-01", "/downloads/new-build", "tamsk",
                        18446744073709551615ull};

TEST(ReadUpdateInfo, ObjectAndArrayForms) {
    // Fields come in reverse order and with two unknown fields holding nested values; the reader
    // skips those and still fills every member.
    const char* object = R"( {"asset_size": 18446744073709551615, "asset_name": "tamsk",
        "download_url": "/downloads/new-build", "release_date": "2026-12-01", "release_notes": "Faster brushes",
        "needs_update": true, "latest_version": "0.2.0", "current_version": "0.1.7",
        "extra": {"nested": [1, {"deep": null}]}, "more": [true]} )";
    auto from_object = read_update_info(object);
    ASSERT_TRUE(from_object) << from_object.error().message();
    EXPECT_EQ(*from_object, sample);

    // The array form is positional: eight elements in the struct's field order, as
    // RejectsWhatIsNoUpdateInfo shows with seven and nine.
    const char* array = R"(["0.1.7", "0.2.0", true, "Faster brushes", "2026-12-01", "/downloads/new-build", "tamsk",
        18446744073709551615])";
    auto from_array = read_update_info(array);
    ASSERT_TRUE(from_array) << from_array.error().message();
    EXPECT_EQ(*from_array, sample);
}

TEST(ReadUpdateInfo, MinusZeroIsZeroAndNothingButWhiteSpaceMayPrecedeTheValue) {
    const std::string fields = R"("current_version": "0.1.7", "latest_version": "0.2.0", "needs_update": true,
        "release_notes": "Faster brushes", "release_date": "2026-12-01", "download_url": "/downloads/new-build",
        "asset_name": "tamsk")";
    // Minus zero reads as the unsigned 0, while -1 is refused in the next test.
    auto zero = read_update_info("{" + fields + R"(, "asset_size": -0})");
    ASSERT_TRUE(zero) << zero.error().message();
    EXPECT_EQ(zero->asset_size, 0u);
    // White space before the value is accepted, but a byte-order mark before it is refused with an
    // error that names it.
    EXPECT_TRUE(read_update_info(" \t\r\n{" + fields + R"(, "asset_size": 1})"));
    auto marked = read_update_info("\xEF\xBB\xBF{" + fields + R"(, "asset_size": 1})");
    ASSERT_FALSE(marked);
    EXPECT_NE(marked.error().message().find("byte-order mark"), std::string::npos) << marked.error().message();
}

TEST(ReadUpdateInfo, RejectsWhatIsNoUpdateInfo) {
    const std::string fields = R"("current_version": "a", "latest_version": "b", "needs_update": false,
        "release_notes": "", "release_date": "", "download_url": "/x", "asset_name": "n")";
    // Each body is paired with a fragment its error message must contain: 1.0 is refused although
    // it is whole, 2^64 is one past the uint64_t range and is reported as floating point, a quoted
    // "false" does not count as a bool, and a second value after the object or an empty body is a
    // syntax error.
    struct Case {
        std::string body;
        std::string message_part;
    } cases[] = {
        {"{" + fields + "}", "missing field `asset_size`"},
        {"{" + fields + R"(, "asset_size": 1, "asset_name": "again"})", "duplicate field `asset_name`"},
        {"{" + fields + R"(, "asset_size": -1})", "integer `-1`"},
        {"{" + fields + R"(, "asset_size": 1.5})", "floating point `1.5`"},
        {"{" + fields + R"(, "asset_size": 1.0})", "floating point"},
        {"{" + fields + R"(, "asset_size": "12"})", "string \"12\""},
        {"{" + fields + R"(, "asset_size": null})", "null"},
        {"{" + fields + R"(, "asset_size": 18446744073709551616})", "floating point"},  // 2^64
        {"{" + fields + R"(, "asset_size": [1]})", "sequence"},
        {R"(["a", "b", "false", "", "", "/x", "n", 1])", "string \"false\""},
        {R"(["a", "b", false, "", "", "/x", "n"])", "invalid length 7"},
        {R"(["a", "b", false, "", "", "/x", "n", 1, 2])", "invalid length"},
        {R"("just text")", "expected struct UpdateInfo"},
        {"{" + fields + R"(, "asset_size": 1} {})", "syntax error"},
        {"", "syntax error"},
        {R"({"current_version": "a",)", "syntax error"},
    };
    // Every case must fail; a message lacking its fragment is printed together with the body that
    // produced it.
    for (const auto& c : cases) {
        auto r = read_update_info(c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_NE(r.error().message().find(c.message_part), std::string::npos) << c.body << "\n" << r.error().message();
    }
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // The earlier value is kept, or nullopt when the variable was unset, so the destructor either
    // restores it or removes it again.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }

private:
    // setenv overwrites any value already there; an empty optional unsets the variable instead.
    void set(const std::optional<std::string>& v) {
        if (v) {
            ::setenv(name_, v->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

// Points the HTTP client and the update code at the shared local HTTPS server for each test and
// puts every override back afterwards, so tests outside this fixture see the defaults.
class UpdateServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = &test::shared_https_server();
        platform::override_trusted_certificates_for_tests(server->certificate());
        // The short answer timeout keeps the silent and stalled cases of the failure test brief.
        platform::override_timeout_for_tests(test::ANSWER_TIMEOUT);
        override_update_server_for_tests(server->base_url());
        // The server is shared by all tests, so its request log is cleared to hold only this
        // test's requests.
        server->clear_requests();
    }
    void TearDown() override {
        platform::override_trusted_certificates_for_tests(std::nullopt);
        platform::override_timeout_for_tests(std::nullopt);
        override_update_server_for_tests(std::nullopt);
    }

    // A check-update body; fmt turns the doubled braces into single ones and prints the bool as
    // true or false.
    static std::string answer(bool needs_update) {
        return fmt::format(R"({{"current_version": "0.1.7", "latest_version": "0.2.0", "needs_update": {},
            "release_notes": "n", "release_date": "d", "download_url": "/downloads/new-build",
            "asset_name": "tamsk", "asset_size": 9}})",
                           needs_update);
    }
    // Replaces every route with a single one for /api/check-update described by `route`.
    static void route_check(const std::string& route) {
        server->set_routes(R"({"/api/check-update": )" + route + "}");
    }

    // Set by each SetUp; static so route_check, a static helper, can reach it.
    static test::HttpsTestServer* server;
};

test::HttpsTestServer* UpdateServerTest::server = nullptr;

// The request carries the current version and platform as query parameters, and both log lines
// quote the address and the answer's versions.
TEST_F(UpdateServerTest, CheckAsksWithVersionAndPlatformAndBelievesTheVerdict) {
    test::LogCapture log;
    // Newer version, yet the server says no update: its word holds.
    server->set_routes(fmt::format(R"({{"/api/check-update": {{"body": {}}}}})", json_quoted(answer(false))));
    auto info = check_for_update();
    ASSERT_TRUE(info) << info.error().full();
    EXPECT_FALSE(info->needs_update);
    EXPECT_EQ(info->latest_version, "0.2.0");
#if defined(__linux__)
    const std::string platform = "linux";
#endif
    // The logged address must match this one exactly, with the parameters in this order.
    std::string url = server->base_url() + "/api/check-update?version=0.1.7&platform=" + platform;
    EXPECT_TRUE(log.has("INFO tamsk::auto_update: Checking for updates at: " + url));
    EXPECT_TRUE(log.has("INFO tamsk::auto_update: Update check complete: current=0.1.7, latest=0.2.0, needs_update=false"));
    ASSERT_EQ(server->requests().size(), 1u);
    // The quote after the platform value checks that nothing follows it in the recorded request.
    EXPECT_NE(server->requests()[0].find("/api/check-update?version=0.1.7&platform=" + platform + "\""),
              std::string::npos);
}

// Each case pairs a route with the exact outermost message; full() adds the causes and is printed
// only when the message differs.
TEST_F(UpdateServerTest, CheckFailuresShowTheirOutermostMessage) {
    struct Case {
        std::string route;
        std::string message;
    } cases[] = {
        {R"({"status": 404, "body": "Not here"})", "Update check failed with status 404 Not Found: Not here"},
        // The body never completes, so its text is empty.
        {R"({"status": 500, "mode": "stall_body", "body": "oops"})",
         "Update check failed with status 500 Internal Server Error: "},
        {R"({"mode": "silent"})", "Failed to connect to update server"},
        {R"({"mode": "stall_body", "body": "{"})", "Failed to parse update response"},
        {R"({"body": "{\"current_version\": \"0.1.7\"}"})", "Failed to parse update response"},
        {R"({"body": "<html>"})", "Failed to parse update response"},
        // The head arrived: the connection succeeded, whatever happens to the body after it.
        {R"({"mode": "cut", "body": "{\"current_version\""})", "Failed to parse update response"},
        {R"({"status": 500, "mode": "cut", "body": "partial"})",
         "Update check failed with status 500 Internal Server Error: "},
        // A redirect that is not followed is an answer with its own body.
        {R"({"status": 300, "headers": {"Location": "/v2"}, "body": "choose"})",
         "Update check failed with status 300 Multiple Choices: choose"},
        {R"({"status": 302, "body": "nowhere to go"})", "Update check failed with status 302 Found: nowhere to go"},
        // More than the 1 MiB an answer may hold, ended without reading the rest.
        {R"({"body_file": "spaces"})", "Failed to parse update response"},
        {R"({"status": 503, "body_file": "spaces"})", "Update check failed with status 503 Service Unavailable: "},
    };
    // A 2 MiB body, twice the limit an answer may hold, served by the two body_file cases.
    test::write_file(server->dir() / "spaces", std::string(2 * 1024 * 1024, ' '));
    for (const auto& c : cases) {
        // Every case also routes /v2 with a body, so a 300 or 302 that were followed would
        // succeed; the cases expect the status message instead.
        server->set_routes(R"({"/api/check-update": )" + c.route + R"(, "/v2": {"body": "the target"}})");
        auto info = check_for_update();
        ASSERT_FALSE(info) << c.route;
        EXPECT_EQ(info.error().message(), c.message) << c.route << "\n" << info.error().full();
    }
    // With the oversize body the full error names the size limit as the cause behind the outer
    // message.
    route_check(R"({"body_file": "spaces"})");
    auto too_large = check_for_update();
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().full(), "Failed to parse update response: The answer is larger than 1048576 bytes");
}

// A 302 with a Location is followed to /v2, unlike the 300 in the failure cases, and two checks in
// flight at once both succeed and agree.
TEST_F(UpdateServerTest, CheckFollowsRedirectsAndRunsFromTwoThreadsAtOnce) {
    server->set_routes(fmt::format(R"({{"/api/check-update": {{"status": 302, "headers": {{"Location": "/v2"}}}},
        "/v2": {{"body": {}}}}})",
                                   json_quoted(answer(true))));
    // Both start as failures, so a call that never ran fails the assertions.
    Result<UpdateInfo> a = fail("not run"), b = fail("not run");
    std::thread other([&] { b = check_for_update(); });
    a = check_for_update();
    other.join();
    ASSERT_TRUE(a) << a.error().full();
    ASSERT_TRUE(b) << b.error().full();
    EXPECT_TRUE(a->needs_update);
    EXPECT_EQ(*a, *b);
}

// The startup check logs a failure itself at INFO under its own log target, with the check's
// message after its prefix.
TEST_F(UpdateServerTest, StartupCheckLogsFailureAtInfoAndDiscardsSuccess) {
    route_check(R"({"status": 503, "body": "down"})");
    {
        test::LogCapture log;
        startup_update_check();
        EXPECT_TRUE(log.has("INFO tamsk: Update check failed: Update check failed with status 503 Service Unavailable: down"));
    }
    server->set_routes(fmt::format(R"({{"/api/check-update": {{"body": {}}}}})", json_quoted(answer(true))));
    test::LogCapture log;
    startup_update_check();
    auto lines = log.lines();
    // On success only the two lines of check_for_update itself appear, the address it asks and the
    // completion line; the startup check adds nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "INFO tamsk::auto_update: Update check complete: current=0.1.7, latest=0.2.0, needs_update=true");
}

// Installs over copies in a temporary folder: the executable, the AppImage and the temporary folder.
class InstallTest : public UpdateServerTest {
protected:
    // Each install test gets its own folder holding an executable with mode 0700, a private
    // temporary folder named by TMPDIR, and a served build of 11 bytes.
    void SetUp() override {
        UpdateServerTest::SetUp();
        executable = dir / "tamsk";
        test::write_file(executable, "old program");
        ::chmod(executable.c_str(), 0700);
        std::filesystem::create_directory(dir / "tmp");
        tmpdir.emplace("TMPDIR", (dir / "tmp").string());
        test::write_file(server->dir() / "new-build", "new program");
        // /missing answers 404 for the failure cases.
        server->set_routes(R"({"/downloads/new-build": {"body_file": "new-build"},
            "/missing": {"status": 404, "body": "gone"}})");
    }

    // The default size is the length of "new program".
    UpdateInfo info_for(std::string download_url, std::uint64_t size = 11) const {
        UpdateInfo info = sample;
        info.download_url = std::move(download_url);
        info.asset_size = size;
        return info;
    }

    // lstat reports a link's own mode rather than its target's; the mask keeps the permission and
    // special bits.
    static unsigned mode_of(const std::filesystem::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    test::TempDir dir;
    std::filesystem::path executable;
    std::optional<ScopedEnv> tmpdir;  // set once the folder exists: the shared server starts with the usual one
    // APPIMAGE is unset for every install test, so the executable is what gets replaced unless a
    // test sets it.
    ScopedEnv appimage{"APPIMAGE", std::nullopt};
};

// The download lands in the temporary folder as tamsk_update with mode 0755, the old executable
// moves to tamsk.old, and the new binary takes the executable's path with mode 0755.
TEST_F(InstallTest, RelativeAddressInstallsOverTheExecutableKeepingABackup) {
    test::LogCapture log;
    auto done = download_and_install(info_for("/downloads/new-build"), executable);
    ASSERT_TRUE(done) << done.error().full();
    EXPECT_EQ(test::read_file(executable), "new program");
    EXPECT_EQ(mode_of(executable), 0755u);
    EXPECT_EQ(test::read_file(dir / "tamsk.old"), "old program");
    std::filesystem::path downloaded = dir / "tmp" / "tamsk_update";
    EXPECT_EQ(test::read_file(downloaded), "new program");
    EXPECT_EQ(mode_of(downloaded), 0755u);
    // The log must hold exactly these five lines in this order.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO tamsk::auto_update: Starting download of version 0.2.0",
                               "INFO tamsk::auto_update: Downloaded 11 bytes",
                               "INFO tamsk::auto_update: New binary written to: " + downloaded.string(),
                               "INFO tamsk::auto_update: Binary replaced. Backup saved to: " + (dir / "tamsk.old").string(),
                               "INFO tamsk::auto_update: Update installed successfully!",
                           }));

    // A second install replaces the download and the backup, which now holds the first install.
    test::write_file(server->dir() / "new-build", "newer program");
    // 13 is the length of "newer program".
    ASSERT_TRUE(download_and_install(info_for("/downloads/new-build", 13), executable));
    EXPECT_EQ(test::read_file(executable), "newer program");
    EXPECT_EQ(test::read_file(dir / "tamsk.old"), "new program");
    EXPECT_EQ(test::read_file(downloaded), "newer program");
}

// Every refused download leaves the executable, its folder and the temporary folder as they were:
// no backup and no temporary copy.
TEST_F(InstallTest, DownloadOfTheWrongSizeOrCutOffChangesNothingOnDisk) {
    // no_length sends the body without a length and closes, cut drops the connection partway, and
    // flood sends 256 MiB with no length.
    server->set_routes(R"({"/short": {"body_file": "new-build", "mode": "no_length"},
        "/cut": {"body_file": "new-build", "mode": "cut"},
        "/flood": {"mode": "flood", "flood_bytes": 268435456}})");
    struct Case {
        std::string url;
        std::uint64_t size;
        std::string message;
        std::string warning;
    } cases[] = {
        // Without a length the server's close looks like the end: only the size tells.
        {"/short", 52, "Downloaded size does not match the expected size",
         "WARN tamsk::auto_update: Downloaded size (11) doesn't match expected size (52)"},
        // Nothing past the expected size is read.
        {"/short", 10, "Downloaded size does not match the expected size",
         "WARN tamsk::auto_update: Downloaded size (more than 10) doesn't match expected size (10)"},
        {"/cut", 111, "Failed to read update binary", ""},
        // Without a length, and no end in sight: the reading stops past the size.
        {"/flood", 11, "Downloaded size does not match the expected size",
         "WARN tamsk::auto_update: Downloaded size (more than 11) doesn't match expected size (11)"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        auto done = download_and_install(info_for(c.url, c.size), executable);
        ASSERT_FALSE(done) << c.url;
        EXPECT_EQ(done.error().message(), c.message) << done.error().full();
        // Cases with an empty warning check none; the success line must never appear.
        EXPECT_TRUE(c.warning.empty() || log.has(c.warning)) << c.warning;
        EXPECT_FALSE(log.has("INFO tamsk::auto_update: Downloaded 11 bytes"));
        EXPECT_EQ(test::read_file(executable), "old program");
        // Counting entries catches any backup or stray file left beside the executable.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "only tamsk and tmp";
        EXPECT_FALSE(std::filesystem::exists(dir / "tmp" / "tamsk_update"));
    }
}

// A link already at tamsk.old is replaced by the backup file rather than written through, so the
// file it named keeps its text.
TEST_F(InstallTest, LinksAtPathsTheProgramMakesAreReplacedAndAnAppImageLinkIsKept) {
    std::filesystem::path victim = dir / "victim";
    test::write_file(victim, "keep me");
    std::filesystem::create_symlink(victim, dir / "tamsk.old");
    ASSERT_TRUE(download_and_install(info_for("/downloads/new-build"), executable));
    EXPECT_EQ(test::read_file(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "tamsk.old"));
    EXPECT_EQ(test::read_file(dir / "tamsk.old"), "old program");
    EXPECT_EQ(mode_of(dir / "tamsk.old"), 0700u);  // the former program's own mode

    // An AppImage reached through a link: the file it names is replaced, the link stays.
    std::filesystem::create_directory(dir / "images");
    test::write_file(dir / "images" / "Tamsk-1.AppImage", "old image");
    std::filesystem::path image = dir / "Tamsk.AppImage";
    // The AppImage path is a relative link into images/.
    std::filesystem::create_symlink("images/Tamsk-1.AppImage", image);
    std::filesystem::create_symlink(victim, dir / "Tamsk.AppImage.old");
    ScopedEnv set{"APPIMAGE", image.string()};
    ASSERT_TRUE(download_and_install(info_for("/downloads/new-build"), executable));
    // The link keeps its text while the file it names receives the new build, and the backup goes
    // next to the link's path, as Tamsk.AppImage.old, replacing the link there.
    EXPECT_EQ(std::filesystem::read_symlink(image), "images/Tamsk-1.AppImage");
    EXPECT_EQ(test::read_file(dir / "images" / "Tamsk-1.AppImage"), "new program");
    EXPECT_EQ(mode_of(dir / "images" / "Tamsk-1.AppImage"), 0755u);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "Tamsk.AppImage.old"));
    EXPECT_EQ(test::read_file(dir / "Tamsk.AppImage.old"), "old image");
    EXPECT_EQ(test::read_file(victim), "keep me");
}

// With APPIMAGE naming a plain file, that file is replaced and backed up as its path plus .old,
// and three log lines mark the AppImage route.
TEST_F(InstallTest, AppImageIsReplacedWithItsOwnBackup) {
    std::filesystem::path image = dir / "Tamsk.AppImage";
    test::write_file(image, "old image");
    ScopedEnv set{"APPIMAGE", image.string()};
    test::LogCapture log;
    ASSERT_TRUE(download_and_install(info_for("/downloads/new-build"), executable));
    EXPECT_EQ(test::read_file(image), "new program");
    EXPECT_EQ(mode_of(image), 0755u);
    EXPECT_EQ(test::read_file(dir / "Tamsk.AppImage.old"), "old image");
    EXPECT_EQ(test::read_file(executable), "old program");  // the executable is left alone
    EXPECT_TRUE(log.has("INFO tamsk::auto_update: Running from AppImage: " + image.string()));
    EXPECT_TRUE(log.has("INFO tamsk::auto_update: Will replace AppImage file directly"));
    EXPECT_TRUE(log.has("INFO tamsk::auto_update: AppImage replaced. Backup saved to: " + image.string() + ".old"));
}

TEST_F(InstallTest, AbsoluteAddressesMustBeHttps) {
    // https is taken unchanged.
    ASSERT_TRUE(download_and_install(info_for(server->base_url() + "/downloads/new-build"), executable));
    EXPECT_EQ(test::read_file(executable), "new program");
    // After the absolute https install succeeds, the executable and backup are reset so each
    // refusal below is checked against an untouched state.
    server->clear_requests();
    test::write_file(executable, "old program");
    std::filesystem::remove(dir / "tamsk.old");

    struct Case {
        std::string url;
        std::string message_start;
    } cases[] = {
        // Refused before any request.
        {"http://127.0.0.1:" + std::to_string(server->port()) + "/downloads/new-build", "Refusing to download"},
        // Upper case counts as relative: appended to the base address, which makes no usable address.
        {"HTTPS://127.0.0.1/downloads/new-build", "Failed to download update"},
        {"/missing", "Download failed with status: 404 Not Found"},
    };
    // Each failure leaves the old executable in place and makes no backup.
    for (const auto& c : cases) {
        auto done = download_and_install(info_for(c.url), executable);
        ASSERT_FALSE(done) << c.url;
        EXPECT_TRUE(done.error().message().starts_with(c.message_start)) << c.url << "\n" << done.error().full();
        EXPECT_EQ(test::read_file(executable), "old program");
        EXPECT_FALSE(std::filesystem::exists(dir / "tamsk.old"));
    }
    EXPECT_EQ(server->requests().size(), 1u);  // only /missing reached the server
}

// Three failures that each stop before the executable is replaced, checked one after another
// against the same folder.
TEST_F(InstallTest, FailuresAfterTheDownloadLeaveTheExecutableWhole) {
    // No executable path.
    auto no_path = download_and_install(info_for("/downloads/new-build"), std::nullopt);
    ASSERT_FALSE(no_path);
    EXPECT_EQ(no_path.error().message(), "Failed to get current executable path");

    // The backup cannot be made (its name is taken by a folder): nothing is installed.
    std::filesystem::create_directory(dir / "tamsk.old");
    auto no_backup = download_and_install(info_for("/downloads/new-build"), executable);
    ASSERT_FALSE(no_backup);
    EXPECT_EQ(no_backup.error().message(), "Failed to backup current executable");
    EXPECT_EQ(test::read_file(executable), "old program");
    // The folder is removed so the next case fails only for the missing temporary folder.
    std::filesystem::remove(dir / "tamsk.old");

    // The temporary folder is missing.
    ScopedEnv gone{"TMPDIR", (dir / "no-such-folder").string()};
    // TMPDIR here comes from the ScopedEnv above until the test ends, overriding the fixture's own
    // value.
    auto no_temp = download_and_install(info_for("/downloads/new-build"), executable);
    ASSERT_FALSE(no_temp);
    EXPECT_EQ(no_temp.error().message(), "Failed to write new binary to temp location");
    EXPECT_EQ(test::read_file(executable), "old program");
}

// A link waiting at the temporary download path is replaced by the new file, not written through,
// so the file it names keeps its text.
TEST_F(InstallTest, DownloadedCopyReplacesALinkWithoutFollowingIt) {
    std::filesystem::path victim = dir / "victim";
    test::write_file(victim, "keep me");
    std::filesystem::create_symlink(victim, dir / "tmp" / "tamsk_update");
    ASSERT_TRUE(download_and_install(info_for("/downloads/new-build"), executable));
    EXPECT_EQ(test::read_file(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "tmp" / "tamsk_update"));
    EXPECT_EQ(test::read_file(dir / "tmp" / "tamsk_update"), "new program");
}

// The install from the running program itself: a copy of this test program, in a folder of its
// own, runs the test below, which installs through the application's own update request.
TEST_F(InstallTest, TwoInstallsInOneRunOfTheProgram) {
    // The copy of this very test program overwrites the fixture's executable, so the installs
    // replace a binary that is running.
    std::filesystem::path program = dir / "tamsk";
    std::filesystem::copy_file("/proc/self/exe", program, std::filesystem::copy_options::overwrite_existing);
    ::chmod(program.c_str(), 0755);
    test::write_file(server->dir() / "first", "first build");
    test::write_file(server->dir() / "second", "second build!");
    // The child sees the same server: /short and /flood for its refusals, /first and /second for
    // its two installs of 11 and 13 bytes.
    server->set_routes(R"({"/first": {"body_file": "first"}, "/second": {"body_file": "second"},
        "/short": {"body_file": "first", "mode": "no_length"},
        "/flood": {"mode": "flood", "length": 10000000000, "flood_bytes": 268435456}})");
    // The filter selects only the disabled test below, and the environment hands it the server's
    // address and certificate so it can redo this fixture's overrides in its own process.
    auto run = test::run_program(program, {"--gtest_filter=*InstallFromTheRunningProgram*", "--gtest_also_run_disabled_tests"},
                                 {{"PATH", "/usr/bin:/bin"},
                                  {"HOME", dir.path().string()},
                                  {"TMPDIR", (dir / "tmp").string()},
                                  {"TAMSK_TEST_UPDATE_SERVER", server->base_url()},
                                  {"TAMSK_TEST_UPDATE_CA", server->certificate().string()}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    // The second install backed up the first, so the backup holds the first build and the program
    // the second.
    EXPECT_EQ(test::read_file(program), "second build!");
    EXPECT_EQ(test::read_file(dir / "tamsk.old"), "first build");
    EXPECT_EQ(mode_of(program), 0755u);
}

// Disabled so that ordinary runs skip it; the parent test above launches it with the variables it
// needs.
TEST(InstallFromTheRunningProgram, DISABLED_RefusesShortAndOverlongDownloadsThenInstallsTwice) {
    const char* base = std::getenv("TAMSK_TEST_UPDATE_SERVER");
    const char* ca = std::getenv("TAMSK_TEST_UPDATE_CA");
    // Without both variables it was not started by the parent, so it skips.
    if (!base || !ca) GTEST_SKIP() << "run by TwoInstallsInOneRunOfTheProgram";
    platform::override_trusted_certificates_for_tests(std::filesystem::path(ca));
    override_update_server_for_tests(std::string(base));
    // The path of the running copy, which is the file the installs replace.
    const std::filesystem::path self = *platform::executable_path();
    const std::string before = test::read_file(self);
    test::AppFlow flow;
    // Each install goes through the app as the update dialog would: the info is set, the dialog is
    // shown, and one frame carries the install request.
    auto install = [&](std::string url, std::uint64_t size) {
        UpdateInfo info{"0.1.7", "0.2.0", true, "", "", std::move(url), "tamsk", size};
        flow.app.update_info = info;
        flow.app.show_update_dialog = true;
        UiRequests r;
        r.update_install = true;
        flow.frame(r);
    };

    install("/short", 52);
    // The app prefixes the install's message with "Update failed: ", and a refused download leaves
    // the program and its folder untouched.
    EXPECT_EQ(flow.app.update_error, "Update failed: Downloaded size does not match the expected size");
    EXPECT_TRUE(test::read_file(self) == before);
    EXPECT_FALSE(std::filesystem::exists(self.parent_path() / "tamsk.old"));

    // 10 GB announced and 256 MiB sent for an answer of 1000 bytes: the reading stops past the
    // size, so the program holds no more than that while the drawing stays open.
    test::PeakMemory memory;
    install("/flood", 1000);
    EXPECT_EQ(flow.app.update_error, "Update failed: Downloaded size does not match the expected size");
    // 64 MiB of growth at most, against 256 MiB sent.
    EXPECT_LT(memory.growth_kib(), 64 * 1024) << "KiB held beyond what the program held before";
    EXPECT_TRUE(test::read_file(self) == before);
    EXPECT_FALSE(std::filesystem::exists(self.parent_path() / "tamsk.old"));
    // No temporary copy is left in the child's temporary folder either.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(std::getenv("TMPDIR")) / "tamsk_update"));

    // The first install replaces the running program; the second then replaces that, from the same
    // run.
    install("/first", 11);
    EXPECT_EQ(flow.app.update_error, std::nullopt);
    install("/second", 13);
    EXPECT_EQ(flow.app.update_error, std::nullopt);
    // After a successful install the update dialog is closed.
    EXPECT_FALSE(flow.app.show_update_dialog);
}

}  // namespace
