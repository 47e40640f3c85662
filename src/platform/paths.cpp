#include "platform/paths.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace platform {
namespace {

std::mutex override_mutex;
std::optional<std::filesystem::path> dir_override;

// Environment values must be valid UTF-8 text to count.
bool valid_utf8(const char* s) {
    auto u = reinterpret_cast<const unsigned char*>(s);
    while (*u) {
        int n = *u < 0x80 ? 0 : (*u >> 5) == 6 ? 1 : (*u >> 4) == 14 ? 2 : (*u >> 3) == 30 ? 3 : -1;
        if (n < 0) return false;
        ++u;
        for (int i = 0; i < n; ++i, ++u)
            if ((*u & 0xC0) != 0x80) return false;
    }
    return true;
}

}  // namespace

std::filesystem::path home_dir() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* v = std::getenv(name);
        if (v && valid_utf8(v)) return std::filesystem::path(v);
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
