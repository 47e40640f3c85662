#pragma once
// Captures the log lines the program writes, through the real logging pipeline.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging.h"
#include "test_support.h"

namespace test {

class LogCapture {
public:
    // `filter`: directives as the filter variable takes them; none for the default filter.
    explicit LogCapture(std::optional<std::string> filter = std::nullopt) {
        static std::FILE* console = std::tmpfile();
        static TempDir log_dir;  // outlives every capture, removed at exit
        console_ = console;
        logging::LoggingSetup setup;
        setup.log_dir = log_dir.path();
        setup.filter_value = std::move(filter);
        setup.colour = false;
        setup.console = console_;
        logging::init_logging(setup);
        std::fflush(console_);
        std::fseek(console_, 0, SEEK_END);
        start_ = std::ftell(console_);
    }

    // The lines since the capture began, as "LEVEL target: message" without the time.
    std::vector<std::string> lines() const {
        std::fflush(console_);
        std::fseek(console_, start_, SEEK_SET);
        std::string text;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, console_)) text.append(buf, n);
        std::vector<std::string> out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            // "<time> LEVEL target: message"; the level field is padded to five characters.
            std::size_t after_time = line.find(' ');
            std::size_t level = line.find_first_not_of(' ', after_time);
            out.push_back(line.substr(level));
        }
        return out;
    }

    bool has(std::string_view line) const {
        for (const std::string& l : lines()) {
            if (l == line) return true;
        }
        return false;
    }

private:
    std::FILE* console_ = nullptr;
    long start_ = 0;
};

}  // namespace test
