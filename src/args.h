#pragma once
// The command line.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <CLI/CLI.hpp>

struct Args {
    // Accepted and kept, never opened: every run starts with a new document.
    std::optional<std::string> file;

    // The command definition: name, version, about text, the optional FILE argument.
    static std::unique_ptr<CLI::App> command(Args& target);
    // The parser's message with the usage line and a hint, as printed on standard error.
    static std::string format_parse_error(const std::string& message);

    // Parses the process arguments; help and version print to standard output and ask for
    // exit 0, an error prints to standard error and asks for exit 2.
    struct Exit {
        int status;
    };
    static std::variant<Args, Exit> parse(int argc, const char* const* argv);
};
