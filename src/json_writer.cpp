#include "json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace json_writer {

void append_float(std::string& out, float value) {
    if (std::isnan(value)) value = 0.0f;
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);
    if (std::signbit(value)) out += '-';
    value = std::fabs(value);
    if (value == 0.0f) {
        out += "0.0";
        return;
    }
    // Shortest round-trip digits from to_chars ("d.ddde±x"), laid out again: fixed notation for
    // decimal exponents from -6 to 12, scientific beyond.
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
    char* e_pos = std::find(buf, end, 'e');
    char digits[16];
    int length = 0;
    for (char* c = buf; c < e_pos; ++c) {
        if (*c != '.') digits[length++] = *c;
    }
    const char* exp_begin = e_pos + 1;
    if (*exp_begin == '+') ++exp_begin;
    int exponent = 0;
    std::from_chars(exp_begin, end, exponent);

    int kk = exponent + 1;  // 10^(kk-1) <= value < 10^kk
    int k = kk - length;
    if (k >= 0 && kk <= 13) {
        out.append(digits, static_cast<std::size_t>(length));
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 13) {
        out.append(digits, static_cast<std::size_t>(kk));
        out += '.';
        out.append(digits + kk, static_cast<std::size_t>(length - kk));
    } else if (kk > -6 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits, static_cast<std::size_t>(length));
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(length - 1));
        }
        out += 'e';
        char exp_buf[8];
        out.append(exp_buf, std::to_chars(exp_buf, exp_buf + sizeof exp_buf, kk - 1).ptr);
    }
}

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void Writer::next_entry() {
    out_ += has_entries_.back() ? ",\n" : "\n";
    has_entries_.back() = true;
    out_.append(2 * has_entries_.size(), ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
    } else if (!has_entries_.empty()) {
        next_entry();
    }
}

void Writer::close(char bracket) {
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
