#pragma once
// Pretty-printed JSON text: every member and element on a line of its own, two spaces per level,
// "key": value, empty containers as [] or {}, no final newline.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json_writer {

// The shortest text that reads back as the same 32-bit float: whole values end in ".0", very large
// and very small magnitudes use an exponent (1e20, 1.5e-7). Non-finite values, which JSON cannot
// hold, become the nearest finite float (0.0 for NaN).
void append_float(std::string& out, float value);
// Between quotes, with quotation marks, backslashes and control characters escaped.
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
