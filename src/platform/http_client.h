#pragma once
// A small blocking HTTPS client over libcurl. Each client waits at most its time-out for the
// response head, and again at most its time-out for the body once reading starts. It takes
// proxies from the environment, follows redirects (301, 302, 303, 307 and 308) and checks servers
// against the system's trusted certificates; it sends no header of its own. It speaks https only,
// redirects included, so nothing it fetches can arrive over an unauthenticated connection.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace platform {

struct HttpStatus {
    long code = 0;
    std::string reason;  // the standard phrase for the code, else what the server sent

    bool is_success() const { return code >= 200 && code <= 299; }
    // "404 Not Found"
    std::string text() const;
};

namespace detail {
struct Transfer;
}

class HttpResponse {
public:
    explicit HttpResponse(std::unique_ptr<detail::Transfer> transfer);
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    const HttpStatus& status() const;
    // The rest of the body, which must arrive within the client's time-out from this call on.
    // Dropping the response without reading the body ends the transfer.
    Result<std::string> bytes();
    // The body as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
    Result<std::string> text();
    // Whether the body ran past the client's limit, so its read failed and the rest was never received.
    bool body_over_limit() const;

private:
    std::unique_ptr<detail::Transfer> transfer_;
};

class HttpClient {
public:
    // A body longer than `max_body` bytes fails its read, and no more of it is received.
    static Result<HttpClient> create(std::chrono::milliseconds timeout, std::size_t max_body = SIZE_MAX);

    // Sends the request and waits for the response head (redirects followed). A status outside
    // 200 … 299 is a response like any other, not an error; so is a head whose body is then cut
    // off, which shows when the body is read.
    Result<HttpResponse> get(const std::string& url) const;

    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    HttpClient(std::chrono::milliseconds timeout, std::size_t max_body) : timeout_(timeout), max_body_(max_body) {}
    std::chrono::milliseconds timeout_;
    std::size_t max_body_;
};

// Tests only: trust this certificate file instead of the system's, and cap every client's
// time-out, so tests can talk to a local server and never wait long. None restores the default.
void override_trusted_certificates_for_tests(std::optional<std::filesystem::path> ca_file);
void override_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout);

}  // namespace platform
