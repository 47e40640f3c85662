#pragma once
// Text as the program reads and shows it: UTF-8, Unicode white space, paths in messages and files.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// One step through UTF-8 text: the code point at byte `i` and its length, or, for bytes that are
// no valid sequence (overlong forms, surrogates, past U+10FFFF, cut short), `valid` false and the
// length of the longest start of one there (at least 1), which is what one replacement character
// stands for. `i` is inside the text.
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};
Utf8Step decode_utf8(std::string_view text, std::size_t i);

// Unicode's White_Space property.
bool is_white_space(char32_t c);
// The text without the white space at either end; bytes that are not UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text);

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
