#pragma once
// Safe writes for files the user cares about: a temporary file in the same folder, flushed to
// disk, then renamed over the target, so a failure never leaves a half-written file behind.
#include <filesystem>
#include <string_view>

#include "error.h"

namespace platform {

// Which part of a failed write went wrong, for callers whose messages tell the two apart:
// making the file (the temporary file, or putting it in place of the target) or writing its bytes.
enum class WriteStage { Create, Write };

// On failure the error's message is the operating system's text; the target is left as it was.
Result<> write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                               WriteStage* failed_stage = nullptr);

}  // namespace platform
