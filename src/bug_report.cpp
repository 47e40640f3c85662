/*
 * Builds and stores bug reports: helpers make the id (a version-4 UUID from getrandom bytes), the
 * RFC 3339 timestamp and the file stamp derived from it, gather the last lines of the newest log
 * file and describe the GPU, and BugReport::to_json renders the record that save writes atomically
 * into the bug_reports folder. Both save and save_screenshot create that folder on demand. Because
 * to_json runs inside save, screenshot_filename must be set, from save_screenshot's returned name,
 * before save is called.
 */
#include "bug_report.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "json_writer.h"
#include "platform/atomic_file.h"
#include "platform/logging.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/whole_file.h"

namespace {

spdlog::logger& log() { return logging::logger("tamsk::bug_report"); }

// Adds the outer message to the error through Error::context and wraps it so a Result function can
// return it directly.
std::unexpected<Error> with_context(Error e, std::string_view outer) {
    return std::unexpected(std::move(e).context(std::string(outer)));
}

// A folder that already exists is no error; ec is set only on a real failure, which becomes the
// returned error.
Result<std::filesystem::path> create_bug_reports_dir() {
    std::filesystem::path dir = bug_reports_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return with_context(Error(ec.message()), "Failed to create bug report directory");
    return dir;
}

// The daily files ("tamsk.log.2026-12-14") and anything whose extension begins with "log".
bool is_log_file_name(const std::string& name) {
    if (name.starts_with("tamsk.log.")) return true;
    std::size_t dot = name.rfind('.');
    // No dot, or only a leading dot as in a hidden file, means no extension: ".log" is not a log
    // file, while "app.log1" is.
    if (dot == std::string::npos || dot == 0) return false;
    std::string_view extension = std::string_view(name).substr(dot + 1);
    return platform::is_valid_utf8(extension) && extension.starts_with("log");
}

// The next log file among the folder's entries; an entry that cannot be read ends the listing.
std::optional<std::filesystem::path> next_log_file_entry(std::filesystem::directory_iterator& it) {
    while (it != std::filesystem::directory_iterator()) {
        std::filesystem::path p = it->path();
        std::error_code ec;
        // Advance before testing the name, since p was copied first; on a failed step the iterator
        // is set to end, yet the entry already read is still returned and the next call stops.
        it.increment(ec);
        if (ec) it = std::filesystem::directory_iterator();
        if (is_log_file_name(p.filename().string())) return p;
    }
    return std::nullopt;
}

// The entry's own modification time (a link's, not its target's); none when it cannot be read.
std::optional<timespec> modified_time(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtim;
}

// Older first; an entry whose time cannot be read is older than every other.
bool compare_by_modified_time(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ta = modified_time(a), tb = modified_time(b);
    // When both times are unreadable neither is less, so stable_sort keeps them in listing order.
    if (!tb) return false;
    if (!ta) return true;
    return std::tie(ta->tv_sec, ta->tv_nsec) < std::tie(tb->tv_sec, tb->tv_nsec);
}

// Absent text becomes JSON null rather than an empty string, so the two stay distinct.
void write_optional_text(json_writer::Writer& w, const std::optional<std::string>& text) {
    if (text) {
        w.value(*text);
    } else {
        w.null_value();
    }
}

}  // namespace

// The operating system fields are fixed values; only the GPU text comes from the caller.
SystemInfo SystemInfo::collect(std::string gpu_info) { return {"macos", "macOS", std::move(gpu_info)}; }

std::string BugReport::to_json() const {
    std::string out;
    // The writer appends to out; keys come in this fixed order, with system_info and app_state as
    // nested objects and recent_logs as an array.
    json_writer::Writer w(out);
    w.begin_object();
    w.key("id");
    w.value(id);
    w.key("timestamp");
    w.value(timestamp);
    w.key("title");
    w.value(title);
    w.key("description");
    w.value(description);
    w.key("system_info");
    w.begin_object();
    w.key("os");
    w.value(system_info.os);
    w.key("os_version");
    w.value(system_info.os_version);
    w.key("gpu_info");
    w.value(system_info.gpu_info);
    w.end_object();
    w.key("app_state");
    w.begin_object();
    w.key("num_strokes");
    w.value(app_state.num_strokes);
    w.key("num_layers");
    w.value(app_state.num_layers);
    w.key("current_file_path");
    write_optional_text(w, app_state.current_file_path);
    w.key("has_unsaved_changes");
    w.value(app_state.has_unsaved_changes);
    w.end_object();
    w.key("recent_logs");
    w.begin_array();
    for (const std::string& line : recent_logs) w.value(line);
    w.end_array();
    w.key("screenshot_filename");
    write_optional_text(w, screenshot_filename);
    w.end_object();
    return out;
}

Result<std::filesystem::path> BugReport::save(std::string_view file_stamp) const {
    auto dir = create_bug_reports_dir();
    if (!dir) return std::unexpected(dir.error());
    std::filesystem::path path = *dir / fmt::format("bug_report_{}.json", file_stamp);
    // write_file_atomically records in stage how far it got, which picks the message: a failure at
    // Create is told apart from one in any later step.
    platform::WriteStage stage{};
    if (auto written = platform::write_file_atomically(path, to_json(), &stage); !written)
        return with_context(written.error(), stage == platform::WriteStage::Create ? "Failed to create bug report file"
                                                                                   : "Failed to write bug report");
    log().info("Bug report saved to: {}", platform::display_path(path));
    return path;
}

std::filesystem::path bug_reports_dir() { return platform::data_dir() / "bug_reports"; }

std::string gpu_info_text(std::string_view backend, std::string_view format_name, float timestamp_period) {
    char period[64];
    // Fixed notation with no precision gives the shortest digits that read back as the same float,
    // e.g. 1.0f as "1" and 0.1f as "0.1".
    char* end = std::to_chars(period, period + sizeof period, timestamp_period, std::chars_format::fixed).ptr;
    return fmt::format("Backend: {}, Format: {}, Timestamp period: {}", backend, format_name,
                       std::string_view(period, static_cast<std::size_t>(end - period)));
}

bool is_blank(std::string_view text) { return platform::trim_white_space(text).empty(); }

std::string uuid_v4(const std::array<std::uint8_t, 16>& random_bytes) {
    std::array<std::uint8_t, 16> b = random_bytes;
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", b[i]);
    }
    return out;
}

Result<std::array<std::uint8_t, 16>> random_id_bytes() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may fill fewer bytes than asked, so the loop continues from filled; an
        // interrupted call is retried, and any other failure ends with the errno text.
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("Failed to generate bug report id: {}", std::strerror(errno));
        filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::string rfc3339_timestamp(const std::tm& local, long utc_offset_seconds, std::uint32_t nanoseconds) {
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Picks the shortest of 3, 6 or 9 digits that shows the fraction exactly: 120000000 ns gives
    // ".120", 1500 ns gives ".000001500", and 0 gives no fraction.
    if (nanoseconds % 1'000'000 == 0) {
        if (nanoseconds != 0) out += fmt::format(".{:03}", nanoseconds / 1'000'000);
    } else if (nanoseconds % 1'000 == 0) {
        out += fmt::format(".{:06}", nanoseconds / 1'000);
    } else {
        out += fmt::format(".{:09}", nanoseconds);
    }
    // Sign and magnitude are split so hours and minutes print unsigned: -5400 seconds gives
    // "-01:30", and 0 gives "+00:00".
    long offset = utc_offset_seconds < 0 ? -utc_offset_seconds : utc_offset_seconds;
    out += fmt::format("{}{:02}:{:02}", utc_offset_seconds < 0 ? '-' : '+', offset / 3600, offset % 3600 / 60);
    return out;
}

std::string current_timestamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // tm_gmtoff is the local zone's offset east of UTC in seconds, which becomes the timestamp's
    // suffix.
    return rfc3339_timestamp(local, local.tm_gmtoff, static_cast<std::uint32_t>(now.tv_nsec));
}

std::string file_stamp(std::string_view timestamp) {
    std::string out(timestamp);
    // Only ':' and '+' are rewritten, so "T03:04:05+01:00" becomes "T03-04-05_01-00"; a '-' offset
    // and the fraction's '.' stay.
    std::replace(out.begin(), out.end(), ':', '-');
    std::replace(out.begin(), out.end(), '+', '_');
    return out;
}

std::vector<std::string> collect_recent_logs(const std::filesystem::path& log_dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(log_dir, ec);
    if (ec) {
        log().error("Failed to read log directory: {}", ec.message());
        // Failures are reported as the list's only line, so a report can still be saved with a
        // line saying why no logs are present.
        return {"Failed to read log files"};
    }
    std::vector<std::filesystem::path> files;
    while (auto entry = next_log_file_entry(it)) files.push_back(std::move(*entry));
    if (files.empty()) return {"No log files found"};
    // Oldest first, so back() is the newest; an entry with an unreadable time sorts to the front
    // and is chosen only if every entry is unreadable.
    std::stable_sort(files.begin(), files.end(), compare_by_modified_time);
    const std::filesystem::path& newest = files.back();

    // A line that is not UTF-8 is skipped.
    auto lines = platform::read_last_lines(newest, BUG_REPORT_LOG_LINES, [](std::string_view line) {
        return platform::is_valid_utf8(line);
    });
    if (!lines) {
        log().error("Failed to read log file: {}", lines.error().message());
        return {"Failed to read log file: " + lines.error().message()};
    }
    return std::move(*lines);
}

Result<std::string> save_screenshot(std::string_view png, std::string_view file_stamp) {
    auto dir = create_bug_reports_dir();
    if (!dir) return std::unexpected(dir.error());
    std::string name = fmt::format("screenshot_{}.png", file_stamp);
    std::filesystem::path path = *dir / name;
    if (auto written = platform::write_file_atomically(path, png); !written)
        return with_context(written.error(), "Failed to write screenshot");
    log().info("Screenshot saved to: {}", platform::display_path(path));
    // Returns the bare file name, without the folder.
    return name;
}
