/*
 * Every function here walks the text with decode_utf8 and moves on by each step's length, which is
 * at least 1, so every loop ends. is_valid_utf8 stops at the first bad step and lossy_utf8 turns
 * each bad step into U+FFFD. trim_white_space tests whole characters at both ends. quoted_path
 * escapes bad steps byte by byte and chosen code points as escaped_in_quotes decides. Nothing is
 * kept between calls.
 */
#include "platform/path_text.h"

#include <cstdint>

#include <fmt/format.h>
#include <utf8proc.h>

namespace platform {
namespace {

// Written as \u{...} in the quoted form: separators but the space, controls, format characters,
// surrogates, private-use and unassigned code points, and marks that extend the character before
// them (alone they would join the quote or the escape in front of them).
bool escaped_in_quotes(char32_t cp) {
    const auto c = static_cast<utf8proc_int32_t>(cp);
    switch (utf8proc_category(c)) {
        // U+3000 and the other wide spaces are escaped; only U+0020 stays as it is.
        case UTF8PROC_CATEGORY_ZS: return cp != U' ';
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN: return true;
        // Emoji modifiers extend a cluster too, but they are visible symbols of their own.
        case UTF8PROC_CATEGORY_SK: return false;
        // Any other category is escaped only when its grapheme break class is Extend, as for
        // combining accents.
        default: return utf8proc_get_property(c)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
    }
}

}  // namespace

Utf8Step decode_utf8(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1, true};
    int continuations;
    char32_t cp;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up only
    // values past U+10FFFF. So they fail as one stray byte, as lone continuation bytes do.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2, cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3, cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (int k = 1; k <= continuations; ++k) {
        // The text is cut short here, so the length counts the lead and the continuations seen: E2
        // 82 at the very end is one invalid step of 2 bytes.
        if (i + k >= s.size()) return {0, static_cast<std::size_t>(k), false};
        const unsigned char b = byte(i + k);
        // The offending byte is not counted, so it starts the next step. E0 80 gives two invalid
        // steps of 1 byte each, since 0x80 is below E0's low bound of 0xA0.
        if (b < low || b > high) return {0, static_cast<std::size_t>(k), false};
        low = 0x80, high = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, static_cast<std::size_t>(continuations) + 1, true};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    auto white_at = [&](std::size_t i) {
        const Utf8Step step = decode_utf8(s, i);
        return step.valid && is_white_space(step.code_point) ? step.length : 0;
    };
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = white_at(begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // The last character starts at the nearest byte before the end that is no continuation.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // The trimming stops unless the bytes from start decode as one white-space character that
        // reaches exactly to end; stray continuations or invalid bytes end it.
        if (white_at(start) != end - start) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        Utf8Step step = decode_utf8(bytes, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        Utf8Step step = decode_utf8(bytes, i);
        if (step.valid) out.append(bytes, i, step.length);
        else out += "\xEF\xBF\xBD";
        i += step.length;
    }
    return out;
}

std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string quoted_path(const std::filesystem::path& path) {
    const std::string& s = path.native();
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        Utf8Step step = decode_utf8(s, i);
        if (!step.valid) {
            // Each byte of an invalid run is escaped on its own, as two upper-case hex digits.
            for (size_t k = 0; k < step.length; ++k) out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i + k]));
        } else {
            switch (step.code_point) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                // NUL, tab and line ends are controls that escaped_in_quotes would also catch;
                // these cases give them the shorter forms.
                case '\0': out += "\\0"; break;
                default:
                    if (escaped_in_quotes(step.code_point))
                        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(step.code_point));
                    else
                        out.append(s, i, step.length);
            }
        }
        i += step.length;
    }
    out += '"';
    return out;
}

}  // namespace platform
