#pragma once
// Bug reports: a JSON record with facts about the system and the open document, the newest log
// lines and an optional screenshot, written into ~/.tamsk/bug_reports. Nothing is sent anywhere.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

inline constexpr std::size_t BUG_REPORT_LOG_LINES = 100;

struct SystemInfo {
    std::string os;
    std::string os_version;
    std::string gpu_info;

    static SystemInfo collect(std::string gpu_info);
};

struct AppState {
    std::uint64_t num_strokes = 0;
    std::uint64_t num_layers = 0;
    std::optional<std::string> current_file_path;  // display text
    bool has_unsaved_changes = false;
};

struct BugReport {
    std::string id;
    std::string timestamp;
    std::string title;
    std::string description;
    SystemInfo system_info;
    AppState app_state;
    std::vector<std::string> recent_logs;
    std::optional<std::string> screenshot_filename;

    // The pretty JSON text of the record.
    std::string to_json() const;
    // Writes "bug_report_{file_stamp}.json" into the report folder; gives the path written.
    Result<std::filesystem::path> save(std::string_view file_stamp) const;
};

// ~/.tamsk/bug_reports; asking creates nothing.
std::filesystem::path bug_reports_dir();

// "Backend: …, Format: …, Timestamp period: …", the period in its shortest decimal form.
std::string gpu_info_text(std::string_view backend, std::string_view format_name, float timestamp_period);

// Whether the text is empty once Unicode white space is trimmed from both ends.
bool is_blank(std::string_view text);

// A version-4 UUID from 16 random bytes.
std::string uuid_v4(const std::array<std::uint8_t, 16>& random_bytes);
// 16 bytes from the operating system's random source.
Result<std::array<std::uint8_t, 16>> random_id_bytes();

// RFC 3339 local time with its UTC offset: the fraction only when non-zero, in 3, 6 or 9 digits.
std::string rfc3339_timestamp(const std::tm& local, long utc_offset_seconds, std::uint32_t nanoseconds);
// The current local time in that form.
std::string current_timestamp();
// The timestamp with ":" as "-" and "+" as "_", for file names.
std::string file_stamp(std::string_view timestamp);

// The last BUG_REPORT_LOG_LINES lines of the newest log file in `log_dir`, or one text saying why
// there are none.
std::vector<std::string> collect_recent_logs(const std::filesystem::path& log_dir);

// Writes "screenshot_{file_stamp}.png" into the report folder; gives the file name.
Result<std::string> save_screenshot(std::string_view png, std::string_view file_stamp);
