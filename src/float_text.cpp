#include "float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace float_text {
namespace {

// The shortest round-trip digits of |v| without the point, and the power of ten of the first one.
struct Digits {
    std::string digits;
    int exponent;
};

Digits shortest_digits(double v) {
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific).ptr;
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e_at = text.find('e');
    Digits d{{}, 0};
    for (char c : text.substr(0, e_at))
        if (c != '.') d.digits += c;
    std::string_view exponent = text.substr(e_at + 1);
    if (exponent.front() == '+') exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), d.exponent);
    return d;
}

std::string sign(double v) { return std::signbit(v) ? "-" : ""; }

}  // namespace

std::string plain(double v) {
    auto [digits, exponent] = shortest_digits(v);
    const int integer_digits = exponent + 1;
    const int count = static_cast<int>(digits.size());
    std::string out = sign(v);
    if (integer_digits >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(integer_digits - count), '0');
        out += ".0";
    } else if (integer_digits > 0) {
        out.append(digits, 0, static_cast<std::size_t>(integer_digits));
        out += '.';
        out.append(digits, static_cast<std::size_t>(integer_digits));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-integer_digits), '0');
        out += digits;
    }
    return out;
}

std::string debug(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    const double magnitude = std::fabs(v);
    if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) return plain(v);
    auto [digits, exponent] = shortest_digits(v);
    std::string out = sign(v) + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exponent);
}

}  // namespace float_text
