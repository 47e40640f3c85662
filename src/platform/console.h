#pragma once
// Lines for the console. A console whose reader has gone (a closed pipe, a terminal that hung up)
// fails the write; that costs the line, never the drawing, so the failure is dropped here.
#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace platform {

// One line on `stream`, flushed. fmt::print would throw on a failed write.
template <typename... Args>
void print_line(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args) {
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    line += '\n';
    (void)std::fwrite(line.data(), 1, line.size(), stream);
    (void)std::fflush(stream);
}

}  // namespace platform
