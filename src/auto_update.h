#pragma once
// Self-update: asking the update server for the latest version, installing the executable it
// names, and the backup that an install leaves beside the executable.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

// The update server, fixed when the program is built (CMake option TAMSK_UPDATE_SERVER).
inline constexpr std::string_view UPDATE_SERVER_BASE_URL = TAMSK_UPDATE_SERVER;
inline constexpr std::string_view UPDATE_CHECK_PATH = "/api/check-update";
inline constexpr std::string_view UPDATE_CLIENT_VERSION = TAMSK_VERSION;
// The system this program was built for: the server hands out a program for it.
#if defined(__APPLE__)
inline constexpr std::string_view UPDATE_CLIENT_PLATFORM = "macos";
#elif defined(_WIN32)
inline constexpr std::string_view UPDATE_CLIENT_PLATFORM = "windows";
#else
inline constexpr std::string_view UPDATE_CLIENT_PLATFORM = "linux";
#endif
inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{10};
inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_TIMEOUT{300};
// An answer to the check is a few hundred bytes; anything past this is no answer of ours.
inline constexpr std::size_t UPDATE_ANSWER_LIMIT = 1024 * 1024;
// The downloaded executable, in the temporary folder.
inline constexpr std::string_view UPDATE_DOWNLOAD_NAME = "tamsk_update";

// The server's answer; needs_update is its verdict, never compared here.
struct UpdateInfo {
    std::string current_version;
    std::string latest_version;
    bool needs_update = false;
    std::string release_notes;
    std::string release_date;
    std::string download_url;
    std::string asset_name;
    std::uint64_t asset_size = 0;

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// One JSON value: an object with all eight keys (any order, each once, others ignored) or an
// array of the eight values in declared order.
Result<UpdateInfo> read_update_info(std::string_view body);

// The base address in force: the built-in one unless a test points elsewhere.
std::string update_server_base_url();
// Tests only: point the update check and relative downloads at a local server.
void override_update_server_for_tests(std::optional<std::string> base_url);

// Asks the update server; blocking, shares nothing, so two threads may call it at once.
Result<UpdateInfo> check_for_update();

// The update check at start-up, run on its own detached thread; it only logs.
void startup_update_check();

// The address an answer's download_url names: absolute when it begins with "http", else a path
// on the update server.
std::string update_download_url(std::string_view download_url);

// "TMPDIR", else /tmp.
std::filesystem::path update_temp_dir();

// Downloads the executable `info` names and puts it in place of the APPIMAGE file or, without
// one, of `running_executable`, keeping a backup of the replaced file. A download whose size is
// not `asset_size` changes nothing on disk, and no more than that size is read. The application's
// install step calls this with the running executable; tests give a copy.
Result<> download_and_install(const UpdateInfo& info, const std::optional<std::filesystem::path>& running_executable);

// The executable with its extension set to "old".
std::filesystem::path backup_path_for(const std::filesystem::path& executable);

// Deletes the backup an earlier update left: only a regular file, and never the running program
// (one whose own name ends in ".old"). Logs only when it deletes or fails to.
void cleanup_old_backup(const std::optional<std::filesystem::path>& executable);
