#pragma once
// Error values of fallible operations: a chain of context messages, outermost first.
#include <expected>
#include <string>
#include <vector>

#include <fmt/format.h>

struct Error {
    std::vector<std::string> chain;  // chain[0] is the outermost message

    Error() = default;
    explicit Error(std::string message) { chain.push_back(std::move(message)); }

    // Wraps this error in an outer context message.
    Error context(std::string outer) const&;
    Error context(std::string outer) &&;

    // The message that logs and dialogs show.
    const std::string& message() const;
    // Every message of the chain joined with ": ", for diagnostics.
    std::string full() const;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }

template <typename... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}
