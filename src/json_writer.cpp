/*
 * Writes floats and strings as JSON text, either at a raw pointer or appended to a string, and
 * Writer builds indented documents from them. Writer keeps a stack with one flag per open
 * container that records whether the container has an entry yet. next_entry reads the flag to
 * choose between a comma-and-newline and a bare newline, and close reads it to choose between []
 * and a bracket on its own line. Calls must nest: each begin needs its end, and key needs an open
 * container.
 */
#include "json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "float_text.h"

namespace json_writer {

namespace {

char* copy(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

}  // namespace

char* write_float(char* out, float value) {
    if (std::isnan(value)) value = 0.0f;
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);
    // The sign is written apart from the digits, so -0.0f comes out as "-0.0" and shortest_digits
    // only gets positive values.
    if (std::signbit(value)) *out++ = '-';
    value = std::fabs(value);
    if (value == 0.0f) return copy(out, "0.0");
    // Fixed notation for decimal exponents from -6 to 12, scientific beyond.
    const float_text::Digits digits = float_text::shortest_digits(value);
    if (digits.exponent >= -6 && digits.exponent <= 12) return float_text::write_plain(out, digits);
    return float_text::write_with_exponent(out, digits);
}

char* write_string(char* out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out = copy(out, "\\\""); break;
            case '\\': out = copy(out, "\\\\"); break;
            case '\b': out = copy(out, "\\b"); break;
            case '\f': out = copy(out, "\\f"); break;
            case '\n': out = copy(out, "\\n"); break;
            case '\r': out = copy(out, "\\r"); break;
            case '\t': out = copy(out, "\\t"); break;
            default:
                if (c < 0x20) {
                    out = copy(out, "\\u00");
                    *out++ = hex[c >> 4];
                    *out++ = hex[c & 0xF];
                } else {
                    *out++ = ch;
                }
        }
    }
    *out++ = '"';
    return out;
}

void append_float(std::string& out, float value) {
    char buf[MAX_FLOAT_TEXT];
    out.append(buf, write_float(buf, value));
}

void append_string(std::string& out, std::string_view text) {
    std::size_t at = out.size();
    // The string is grown to the worst case, then shrunk to where write_string stopped. For the
    // text a\n, 14 bytes are reserved and 5 are kept, quotes included. data() is read after the
    // resize because the resize can move the buffer.
    out.resize(at + max_string_text(text.size()));
    out.resize(static_cast<std::size_t>(write_string(out.data() + at, text) - out.data()));
}

void Writer::next_entry() {
    // Indentation is two spaces per open container, so an entry of a top-level object gets two
    // spaces.
    out_ += has_entries_.back() ? ",\n" : "\n";
    has_entries_.back() = true;
    out_.append(2 * has_entries_.size(), ' ');
}

void Writer::before_value() {
    // A value right after key stays on the key's line. A value with no open container is the top
    // value and gets no newline. Any other value is an array element on its own line.
    if (after_key_) {
        after_key_ = false;
    } else if (!has_entries_.empty()) {
        next_entry();
    }
}

void Writer::close(char bracket) {
    // The pop comes before the indent, so the closing bracket lines up with the outer level. For
    // example, begin_object, key("a"), value(true), end_object gives {, a newline, two spaces,
    // "a": true, a newline, then }.
    bool had_entries = has_entries_.back();
    has_entries_.pop_back();
    if (had_entries) {
        out_ += '\n';
        out_.append(2 * has_entries_.size(), ' ');
    }
    out_ += bracket;
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    has_entries_.push_back(false);
}

void Writer::end_object() { close('}'); }

void Writer::begin_array() {
    before_value();
    out_ += '[';
    has_entries_.push_back(false);
}

void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
    // next_entry reads the top flag, so an open container is needed. after_key_ keeps the
    // following value on this line.
    next_entry();
    append_string(out_, name);
    out_ += ": ";
    after_key_ = true;
}

void Writer::value(std::string_view text) {
    before_value();
    append_string(out_, text);
}

void Writer::value(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::value(std::uint64_t n) {
    before_value();
    // The 20 digits of the largest 64-bit value fit in 24 bytes.
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void Writer::value(float f) {
    before_value();
    append_float(out_, f);
}

void Writer::null_value() {
    before_value();
    out_ += "null";
}

}  // namespace json_writer
