#pragma once
// Numbers as the program writes them in files and log lines: the shortest digits that read back
// as the same value, never the binary value's exact expansion.
#include <cstddef>
#include <string>

namespace float_text {

// The shortest round-trip digits of a finite, non-zero magnitude, without the point, and the power
// of ten of the first one: 0.0125f is {"125", 3, -2}.
struct Digits {
    char digits[24];
    int length;
    int exponent;
};
Digits shortest_digits(float magnitude);
Digits shortest_digits(double magnitude);

// The digits without an exponent: "100000000000000000", "0.0000001", "12.5".
char* write_fixed(char* out, const Digits& d);
// write_fixed of a float's shortest digits, made without a Digits between: for a finite, non-zero
// magnitude, with room at `out` for MAX_FIXED_FLOAT bytes, of which those past the returned end
// may be overwritten.
inline constexpr std::size_t MAX_FIXED_FLOAT = 63;  // 39 integer digits or 45 zeros and 9 digits,
                                                    // the point, and the block stores past the end
char* write_fixed(char* out, float magnitude);
// write_fixed, whole values ending in ".0": "100000000000000000.0".
char* write_plain(char* out, const Digits& d);
// The digits with an exponent: "1e16", "1.5e-7".
char* write_with_exponent(char* out, const Digits& d);

// write_plain of a double, with its sign. Finite values only.
std::string plain(double v);

// The debug form of log lines: as plain from 1e-4 up to 1e16 (and for zero), beyond with an
// exponent ("1e16", "1.5e-7"); "NaN", "inf" and "-inf" for the rest.
std::string debug(double v);

}  // namespace float_text
