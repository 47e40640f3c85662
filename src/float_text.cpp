#include "float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace float_text {
namespace {

// to_chars' scientific form "d.ddde±x" taken apart; the float and the double overloads give the
// shortest digits of their own type.
template <typename T>
Digits digits_of(T magnitude) {
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific).ptr;
    char* e_at = std::find(buf, end, 'e');
    Digits d{{buf[0]}, 1, 0};
    for (char* c = buf + 2; c < e_at; ++c) d.digits[d.length++] = *c;  // buf[1] is the point, if any
    const char* exponent = e_at + 1;
    if (*exponent == '+') ++exponent;
    std::from_chars(exponent, end, d.exponent);
    return d;
}

char* copy(char* out, const char* from, int count) { return std::copy(from, from + count, out); }

std::string sign(double v) { return std::signbit(v) ? "-" : ""; }

// Room for any double's plain form: 309 integer digits, or "0." and 323 zeros before 17 digits.
constexpr std::size_t MAX_PLAIN = 352;

}  // namespace

Digits shortest_digits(float magnitude) { return digits_of(magnitude); }
Digits shortest_digits(double magnitude) { return digits_of(magnitude); }

char* write_fixed(char* out, const Digits& d) {
    const int integer_digits = d.exponent + 1;
    if (integer_digits >= d.length) {
        out = copy(out, d.digits, d.length);
        return std::fill_n(out, integer_digits - d.length, '0');
    }
    if (integer_digits > 0) {
        out = copy(out, d.digits, integer_digits);
        *out++ = '.';
        return copy(out, d.digits + integer_digits, d.length - integer_digits);
    }
    out = copy(out, "0.", 2);
    out = std::fill_n(out, -integer_digits, '0');
    return copy(out, d.digits, d.length);
}

char* write_plain(char* out, const Digits& d) {
    char* end = write_fixed(out, d);
    return d.exponent + 1 >= d.length ? copy(end, ".0", 2) : end;
}

char* write_with_exponent(char* out, const Digits& d) {
    *out++ = d.digits[0];
    if (d.length > 1) {
        *out++ = '.';
        out = copy(out, d.digits + 1, d.length - 1);
    }
    *out++ = 'e';
    return std::to_chars(out, out + 8, d.exponent).ptr;
}

std::string plain(double v) {
    char buf[MAX_PLAIN];
    return sign(v) + std::string(buf, write_plain(buf, shortest_digits(std::fabs(v))));
}

std::string debug(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    const double magnitude = std::fabs(v);
    if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) return plain(v);
    char buf[32];
    return sign(v) + std::string(buf, write_with_exponent(buf, shortest_digits(magnitude)));
}

}  // namespace float_text
