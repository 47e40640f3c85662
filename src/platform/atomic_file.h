#pragma once
// Safe writes for files the user cares about: a temporary file in the same folder, flushed to
// disk, then renamed over the target, so a failure never leaves a half-written file behind.
#include <filesystem>
#include <string_view>

#include "error.h"

namespace platform {

// On failure the error's message is the operating system's text; the target is left as it was.
Result<> write_file_atomically(const std::filesystem::path& target, std::string_view contents);

}  // namespace platform
