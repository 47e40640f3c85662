#pragma once
// Where the program's files live: user data under the home folder, configuration beside the executable.
#include <filesystem>
#include <optional>

namespace platform {

// HOME, else USERPROFILE, else "."; a set but empty value counts as set.
std::filesystem::path home_dir();
// ~/.tamsk
std::filesystem::path data_dir();
// The running executable (/proc/self/exe), when it can be found: read at the first call, which
// the program makes at start, and the same for the whole run.
std::optional<std::filesystem::path> executable_path();
// The executable's folder, else "." — where the configuration files live. Worked out anew at every call.
std::filesystem::path executable_dir();

// Tests point the executable's folder elsewhere so they never touch the build's real files.
void override_executable_dir_for_tests(std::optional<std::filesystem::path> dir);

}  // namespace platform
