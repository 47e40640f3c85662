#include "float_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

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

// Two decimal digits at a time, for the digits of the numbers.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
constexpr std::uint32_t POWERS_OF_TEN[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr char ZEROS[] = "0000000000000000";

std::uint64_t digit_pair(std::uint32_t v) {
    std::uint16_t pair;
    std::memcpy(&pair, DIGIT_PAIRS + 2 * v, 2);
    return pair;
}

// The eight digits of v below 10^8, leading zeros included, as text in a register with the first
// digit in the lowest byte. The digits stay in registers until they are stored where they go: a
// read of bytes just stored in smaller parts would wait for the stores.
std::uint64_t eight_digits(std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v % 10000;
    return digit_pair(high / 100) | digit_pair(high % 100) << 16 | digit_pair(low / 100) << 32 |
           digit_pair(low % 100) << 48;
}

void store8(char* at, std::uint64_t bytes) { std::memcpy(at, &bytes, 8); }

// For v of at least 1.
int digit_count(std::uint32_t v) {
    const int guess = (std::bit_width(v) * 1233) >> 12;  // 1233 / 4096 is just above log10(2)
    return guess + 1 - (v < POWERS_OF_TEN[guess]);
}

// The `length` digits of v (at most nine); the 8 bytes after them may be overwritten.
char* put_digits(char* out, std::uint32_t v, int length) {
    if (length == 9) {
        *out++ = static_cast<char>('0' + v / 100000000);
        v %= 100000000;
        length = 8;
    }
    store8(out, eight_digits(v) >> (8 * (8 - length)));
    return out + length;
}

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

// The shortest digits come from fmt's Dragonbox, the fastest exact method at hand, and are stored
// in blocks: the SVG export writes tens of millions of numbers, and their text is most of its work.
char* write_fixed(char* out, float magnitude) {
    const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
    std::uint32_t digits = decimal.significand;
    int length = digit_count(digits);
    const int exponent = decimal.exponent;  // of the last digit
    int whole = length + exponent;          // digits before the point
    if (exponent >= 0) {
        out = put_digits(out, digits, length);
        if (exponent <= 16) {
            std::memcpy(out, ZEROS, 16);
        } else {
            std::memset(out, '0', static_cast<std::size_t>(exponent));
        }
        return out + exponent;
    }
    if (whole <= 0) {
        std::memcpy(out, "0.", 2);
        out += 2;
        std::memset(out, '0', static_cast<std::size_t>(-whole));
        return put_digits(out - whole, digits, length);
    }
    if (length == 9) {
        *out++ = static_cast<char>('0' + digits / 100000000);
        digits %= 100000000;
        length = 8;
        --whole;
    }
    // The point goes between the digits: below it the whole part, above it the fraction.
    const std::uint64_t text = eight_digits(digits) >> (8 * (8 - length));
    const int cut = 8 * whole;  // below 64, as a digit follows the point
    store8(out, (text & ((std::uint64_t{1} << cut) - 1)) | std::uint64_t{'.'} << cut);
    store8(out + whole + 1, text >> cut);
    return out + length + 1;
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
