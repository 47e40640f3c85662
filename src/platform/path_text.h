#pragma once
// Paths as text in messages and files.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Whether the bytes are UTF-8 throughout (shortest forms, no surrogates, nothing past U+10FFFF):
// the one check for every outside text (environment, arguments, files).
bool is_valid_utf8(std::string_view bytes);

// Each maximal run of bytes that starts a sequence but is no valid one, and each other stray
// byte, becomes one U+FFFD; no quotes.
std::string lossy_utf8(std::string_view bytes);
std::string display_path(const std::filesystem::path& path);

// Between double quotes, with quotes, backslashes, tabs, line ends and NUL escaped, characters
// that do not print (by their Unicode general category) and combining marks as \u{...},
// and bytes that are not UTF-8 as \x and two hex digits.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace platform
