#pragma once
// Reading a whole file into memory: only a regular file, and only when it can be held. A device
// or a pipe never ends (/dev/zero) and a file larger than memory cannot be held: both fail the
// read with a message instead of ending the program.
#include <filesystem>
#include <string>

#include "error.h"

namespace platform {

// The rest of an open file. The descriptor stays open; it may have been opened non-blocking, so
// that opening a pipe did not wait for a writer.
Result<std::string> read_whole_file(int fd);

// The whole file at `path` (links followed); the operating system's text when it cannot be opened.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace platform
