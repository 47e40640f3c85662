#pragma once
// Reading the files that come from outside: only a regular file, opened without blocking, and only
// what can be held. A device or a pipe never ends (/dev/zero) or waits for a writer, and a file
// larger than memory cannot be held: both fail the read with a message instead of ending the program.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace platform {

// Where the read of a whole file failed: opening it, or reading what was opened.
enum class ReadStage { Open, Read };

// The whole file at `path` (links followed); the operating system's text when it cannot be opened.
// `failed_at`, when given, says where a failure came.
Result<std::string> read_whole_file(const std::filesystem::path& path, ReadStage* failed_at = nullptr);

// The last `count` lines of the file at `path` that `keep` accepts, in file order, without their
// "\n" or "\r\n"; a last line needs no ending. Read from the end, so a long file costs only what
// its tail holds. Fails as read_whole_file does when the file cannot be opened or is not a regular
// file; a folder opens but holds no lines, and a read error ends the reading with the lines
// found behind it.
Result<std::vector<std::string>> read_last_lines(const std::filesystem::path& path, std::size_t count,
                                                 bool (*keep)(std::string_view line));

}  // namespace platform
