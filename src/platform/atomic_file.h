#pragma once
// Safe writes for files the user cares about: a temporary file in the same folder, flushed to
// disk, then renamed over the target, so a failure never leaves a half-written file behind.
// Beyond that the write behaves as creating or truncating the target would: a target the user
// may not write is refused, a symbolic link is written through and stays a link, and the
// replaced file's mode (and owner, where the process may keep it) carries over. A rename cannot
// keep a hard link: the other names go on holding the old content.
#include <filesystem>
#include <functional>
#include <string_view>

#include "error.h"

namespace platform {

// Which part of a failed write went wrong, for callers whose messages tell the two apart:
// making the file (the temporary file, or putting it in place of the target) or writing its bytes.
enum class WriteStage { Create, Write };

// What a symbolic link standing at the target means.
enum class AtLink {
    WriteThrough,  // the user's file: write its final target and keep the link
    Replace,       // a path the program names itself: the link is replaced, never followed
};

// On failure the error's message is the operating system's text; the target is left as it was.
// When no temporary file can be made beside the target (a folder the user may not write) the
// target is written in place instead, as creating or truncating it would.
// Each write first removes this program's stale temporary files for the same target: those a
// process killed mid-write left, older than the running process.
Result<> write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                               WriteStage* failed_stage = nullptr, AtLink at_link = AtLink::WriteThrough);

// Writes one piece of the contents; the operating system's text when it fails.
using PieceWriter = std::function<Result<>(std::string_view piece)>;
// Hands every piece of the contents, in order and one at a time (from any thread), to the writer,
// and ends at the first failed write with its error: for contents too large to hold whole.
using PieceSource = std::function<Result<>(const PieceWriter& write)>;
// The same for contents that come in pieces.
Result<> write_file_atomically(const std::filesystem::path& target, const PieceSource& contents,
                               WriteStage* failed_stage = nullptr, AtLink at_link = AtLink::WriteThrough);

// The name of the temporary file for a target name, with `random` standing for its six random
// characters: never longer than the target's name once that is nine bytes or more.
std::string temporary_name_for(std::string_view target_name, std::string_view random);

}  // namespace platform
