#include "platform/paths.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "platform/path_text.h"

namespace platform {
namespace {

std::mutex override_mutex;
std::optional<std::filesystem::path> dir_override;

}  // namespace

std::filesystem::path home_dir() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* v = std::getenv(name);
        // Environment values must be valid UTF-8 text to count.
        if (v && is_valid_utf8(v)) return std::filesystem::path(v);
    }
    return std::filesystem::path(".");
}

std::filesystem::path data_dir() { return home_dir() / ".tamsk"; }

std::optional<std::filesystem::path> executable_path() {
    // Read once: after an install has renamed a new file over it, the link names "… (deleted)".
    static const std::optional<std::filesystem::path> path = []() -> std::optional<std::filesystem::path> {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        return p;
    }();
    return path;
}

std::filesystem::path executable_dir() {
    {
        std::lock_guard lock(override_mutex);
        if (dir_override) return *dir_override;
    }
    if (auto exe = executable_path(); exe && exe->has_parent_path()) return exe->parent_path();
    return std::filesystem::path(".");
}

void override_executable_dir_for_tests(std::optional<std::filesystem::path> dir) {
    std::lock_guard lock(override_mutex);
    dir_override = std::move(dir);
}

}  // namespace platform
