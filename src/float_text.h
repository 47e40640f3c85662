#pragma once
// Numbers as the program writes them in files and log lines: the shortest digits that read back
// as the same double, never the binary value's exact expansion.
#include <string>

namespace float_text {

// Without an exponent; whole values end in ".0": 1e17 is "100000000000000000.0", 1e-7 is
// "0.0000001". Finite values only.
std::string plain(double v);

// The debug form of log lines: as plain from 1e-4 up to 1e16 (and for zero), beyond with an
// exponent ("1e16", "1.5e-7"); "NaN", "inf" and "-inf" for the rest.
std::string debug(double v);

}  // namespace float_text
