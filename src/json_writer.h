#pragma once
// Pretty-printed JSON text: every member and element on a line of its own, two spaces per level,
// "key": value, empty containers as [] or {}, no final newline.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json_writer {

// Room enough for any text write_float gives: at most 17 characters, as in "-0.00000123456789".
inline constexpr std::size_t MAX_FLOAT_TEXT = 24;
// The longest text write_string gives for a text of this many bytes: quotes and every byte as \u00XX.
constexpr std::size_t max_string_text(std::size_t bytes) { return 2 + 6 * bytes; }

// The shortest text that reads back as the same 32-bit float: whole values end in ".0", very large
// and very small magnitudes use an exponent (1e20, 1.5e-7). Non-finite values, which JSON cannot
// hold, become the nearest finite float (0.0 for NaN). Writes at most MAX_FLOAT_TEXT characters
// at out and returns their end.
char* write_float(char* out, float value);
// Between quotes, with quotation marks, backslashes and control characters escaped. Writes at most
// max_string_text(text.size()) characters at out and returns their end.
char* write_string(char* out, std::string_view text);

// The same texts appended to a string.
void append_float(std::string& out, float value);
void append_string(std::string& out, std::string_view text);

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }  // not the bool overload
    void value(bool b);
    void value(std::uint64_t n);
    void value(float f);
    void null_value();

private:
    void before_value();
    void next_entry();
    void close(char bracket);

    std::string& out_;
    std::vector<bool> has_entries_;  // one per open container
    bool after_key_ = false;
};

}  // namespace json_writer
