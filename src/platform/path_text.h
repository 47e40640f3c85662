#pragma once
// Paths as text in messages and files.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Whether the bytes are UTF-8 throughout (shortest forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// Bytes that are not UTF-8 become U+FFFD; no quotes.
std::string lossy_utf8(std::string_view bytes);
std::string display_path(const std::filesystem::path& path);

// Between double quotes, with quotes, backslashes, control and non-printable characters escaped
// and bytes that are not UTF-8 written as \x and two hex digits.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace platform
