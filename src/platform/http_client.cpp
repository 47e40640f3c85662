/*
 * Fetches https resources with libcurl, one request per call. HttpClient::get builds a Transfer
 * that owns an easy handle on its own multi handle, points libcurl's header and write callbacks at
 * it, and drives it only until the final response head is complete. HttpResponse then owns that
 * Transfer, and bytes() drives it again until the transfer ends. Redirects are not left to
 * libcurl: on_header marks a redirect head, and run re-aims the same handle at the new address.
 * The two test overrides are shared state guarded by one mutex; create reads the time-out cap and
 * get reads the certificate file.
 */
#include "platform/http_client.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include "platform/path_text.h"

namespace platform {
namespace {

// Guards both overrides: tests may set them while another thread runs create or get.
std::mutex override_mutex;
std::optional<std::filesystem::path> ca_file_override;
std::optional<std::chrono::milliseconds> timeout_override;

// Gives the standard phrase for a code, or an empty view for codes it does not list, so on_header
// falls back to the phrase the server sent; HTTP/2 sends none, so a 404 still reads "Not Found".
std::string_view standard_reason(long code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

// The redirects followed; any other 3xx is an answer of its own, reported with its own body.
bool is_followed_redirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }
// follow_redirect counts before it re-adds the handle, so ten redirects are followed and the
// eleventh fails the request.
constexpr int MAX_REDIRECTS = 10;

// Compares through unsigned char, because std::tolower is undefined for negative values; lets a
// "Location:" header match in any letter case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

// A code the server sent without a phrase and standard_reason does not know shows as the bare
// number.
std::string HttpStatus::text() const { return reason.empty() ? std::to_string(code) : fmt::format("{} {}", code, reason); }

namespace detail {

// One request on its own multi handle, so the caller decides when the body is read.
struct Transfer {
    // Both handles belong to the Transfer; the destructor detaches the easy handle from the multi
    // handle before cleaning up either.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    // Copied from the client so bytes() can start a fresh deadline of the same length.
    std::chrono::milliseconds timeout{};
    // SIZE_MAX leaves the body unlimited; write_callback compares against the room left.
    std::size_t max_body = SIZE_MAX;
    // libcurl writes its detailed message here through CURLOPT_ERRORBUFFER; follow_redirect clears
    // it so that a message from an earlier hop is never reported.
    char error_buffer[CURL_ERROR_SIZE] = {};

    // The head being received; redirects and interim answers start a new one.
    long head_code = 0;
    // The phrase as sent, used only when standard_reason has none for the code.
    std::string head_reason;
    // Reset by every status line, so a Location header of an earlier head cannot turn a later head
    // into a redirect.
    bool head_has_location = false;
    bool redirect_pending = false;  // a followed redirect's head is complete
    // Counts across the whole request, not per hop.
    int redirects = 0;

    // Once set, on_header ignores further lines and write_callback starts keeping body bytes.
    bool head_done = false;  // the final response's head is complete
    HttpStatus status;
    std::string body;
    // Set by write_callback when the body would pass max_body; run reports it and body_over_limit
    // exposes it.
    bool body_too_large = false;
    // Set when libcurl reports the transfer done; follow_redirect clears it for the next hop.
    bool finished = false;
    CURLcode result = CURLE_OK;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // The easy handle must leave the multi handle before either is cleaned up.
    ~Transfer() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }

    // Called once per header line. For "HTTP/1.1 404 Not Found\r\n" the text after the first space
    // is "404 Not Found\r\n", giving code 404 and phrase "Not Found"; for "HTTP/2 200\r\n" the
    // rest is "200\r\n", whose phrase becomes "\n" and is then stripped to nothing.
    void on_header(std::string_view line) {
        if (head_done) return;  // trailers
        if (line.starts_with("HTTP/")) {
            // "HTTP/1.1 404 Not Found\r\n"; HTTP/2 sends no phrase.
            std::size_t sp = line.find(' ');
            std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
            // strtol reads the first three characters; a status without digits yields 0, which is
            // neither interim nor a redirect, so that head becomes final with code 0.
            head_code = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
            std::string_view phrase = rest.size() > 3 ? rest.substr(4) : std::string_view{};
            while (!phrase.empty() && (phrase.back() == '\r' || phrase.back() == '\n')) phrase.remove_suffix(1);
            head_reason = phrase;
            head_has_location = false;
        } else if (line == "\r\n" || line == "\n") {
            // A 1xx head is followed by another head on the same transfer, so head_done stays
            // false.
            if (head_code >= 100 && head_code < 200) return;  // interim
            // Only a followed code with a Location header waits for run to follow it; a 301
            // without Location completes as the final answer.
            if (is_followed_redirect(head_code) && head_has_location) {
                redirect_pending = true;
                return;
            }
            head_done = true;
            std::string_view reason = standard_reason(head_code);
            status = {head_code, reason.empty() ? head_reason : std::string(reason)};
        } else if (starts_with_ignoring_case(line, "location:")) {
            head_has_location = true;
        }
    }

    // Prefers libcurl's detailed message, else the generic text for the result code.
    std::string error_text() const {
        return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
    }

    // Puts the transfer on the address a redirect names; the https-only rule holds there too.
    Result<> follow_redirect() {
        // CURLINFO_REDIRECT_URL gives the address libcurl would have gone to, even with
        // CURLOPT_FOLLOWLOCATION off; it is copied into url before the handle is changed.
        char* next = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
            return fail("The server sent a redirect without a usable address");
        if (++redirects > MAX_REDIRECTS) return fail("Maximum ({}) redirects followed", MAX_REDIRECTS);
        std::string url = next;
        // A handle must leave the multi handle before it can be re-added, which restarts it on the
        // new address with the options set in get.
        curl_multi_remove_handle(multi, easy);
        if (curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) != CURLE_OK) return fail("Failed to follow the redirect");
        // Clears the per-hop state; body needs no reset because write_callback dropped every
        // redirect body.
        head_code = 0;
        head_reason.clear();
        head_has_location = false;
        redirect_pending = false;
        finished = false;
        result = CURLE_OK;
        error_buffer[0] = '\0';
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) return fail("Failed to follow the redirect");
        return {};
    }

    // Drives the transfer until the head is in (or, with `whole_body`, until it ends), the
    // deadline passes or it fails. Once a head has arrived the connection has succeeded: a body
    // cut off or too large is the body's fault, reported when the body is read.
    Result<> run(bool whole_body, std::chrono::steady_clock::time_point deadline) {
        // Each pass lets libcurl do what work it can, drains the completion messages, then decides
        // whether to return or wait.
        for (;;) {
            int running = 0;
            if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) return fail(curl_multi_strerror(mc));
            int queued = 0;
            // Only CURLMSG_DONE matters: with a single easy handle it marks this transfer ended.
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    finished = true;
                    result = msg->data.result;
                }
            }
            // A pending redirect is checked before anything else, so a 302 whose transfer ended
            // cleanly continues on the new address instead of returning.
            if (finished) {
                if (result == CURLE_OK && redirect_pending) {
                    if (auto followed = follow_redirect(); !followed) return followed;
                    continue;
                }
                // While only the head is wanted, an ended transfer still counts as success once
                // the head is in; a cut-off body surfaces later in bytes().
                if (head_done && !whole_body) return {};
                // Checked before result: write_callback stops the transfer by returning 0, which
                // libcurl reports as a write error, and the size message says more.
                if (body_too_large) return fail("The answer is larger than {} bytes", max_body);
                if (result != CURLE_OK) return fail(error_text());
                if (!head_done) return fail("The server sent no response");
                return {};
            }
            // Head in and transfer still running: the rest stays in libcurl for bytes() to read.
            if (head_done && !whole_body) return {};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The message names the configured time-out, not the time actually spent.
            if (left.count() <= 0) return fail("Operation timed out after {} milliseconds", timeout.count());
            // Clamped because curl_multi_poll takes an int; it returns early on activity, so a
            // long wait costs no latency.
            int wait_ms = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
            if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr); mc != CURLM_OK)
                return fail(curl_multi_strerror(mc));
        }
    }
};

}  // namespace detail

namespace {

// libcurl treats any return other than the full size as an error, so every line is accepted.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
    static_cast<detail::Transfer*>(user)->on_header({data, size * count});
    return size * count;
}

// With max_body 10, body holding 8 bytes and a chunk of 4, 4 > 10 − 8 marks the body too large and
// keeps the 8; since body never exceeds max_body, the subtraction cannot wrap.
size_t write_callback(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<detail::Transfer*>(user);
    std::size_t n = size * count;
    // Also drops body bytes of interim and redirect answers, which arrive before the final head.
    if (!t->head_done) return n;  // bodies of followed redirects are dropped
    if (n > t->max_body - t->body.size()) {
        t->body_too_large = true;
        return 0;  // ends the transfer: nothing more is read
    }
    t->body.append(data, n);
    return n;
}

}  // namespace

// Defined here because unique_ptr needs detail::Transfer complete where it is moved or destroyed.
HttpResponse::HttpResponse(std::unique_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

const HttpStatus& HttpResponse::status() const { return transfer_->status; }

// The deadline starts at this call, not at get; run(true) drives the transfer until it ends.
Result<std::string> HttpResponse::bytes() {
    auto deadline = std::chrono::steady_clock::now() + transfer_->timeout;
    if (auto done = transfer_->run(true, deadline); !done) return std::unexpected(done.error());
    return std::move(transfer_->body);
}

bool HttpResponse::body_over_limit() const { return transfer_->body_too_large; }

Result<std::string> HttpResponse::text() {
    auto body = bytes();
    if (!body) return body;
    return lossy_utf8(*body);
}

// The function-local static runs curl_global_init once, even with concurrent callers, and keeps
// its result, so a failed init fails every later create.
Result<HttpClient> HttpClient::create(std::chrono::milliseconds timeout, std::size_t max_body) {
    static CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return fail("Failed to initialize the HTTP client: {}", curl_easy_strerror(global));
    std::lock_guard lock(override_mutex);
    // The test override can only shorten a client's time-out, never lengthen it.
    if (timeout_override) timeout = std::min(timeout, *timeout_override);
    return HttpClient(timeout, max_body);
}

Result<HttpResponse> HttpClient::get(const std::string& url) const {
    auto t = std::make_unique<detail::Transfer>();
    t->timeout = timeout_;
    t->max_body = max_body_;
    t->easy = curl_easy_init();
    t->multi = curl_multi_init();
    // On any early return the unique_ptr destroys the Transfer and with it whichever handle was
    // created.
    if (!t->easy || !t->multi) return fail("Failed to start the HTTP request");

    // Copied under the lock so the lock is not held during the network wait.
    std::optional<std::filesystem::path> ca_file;
    {
        std::lock_guard lock(override_mutex);
        ca_file = ca_file_override;
    }
    CURL* e = t->easy;
    // Stops at the first option libcurl refuses. HEADERDATA and WRITEDATA point at the heap
    // Transfer, which stays put when the unique_ptr moves into HttpResponse. FOLLOWLOCATION is off
    // because run follows redirects, and SUPPRESS_CONNECT_HEADERS keeps a proxy's CONNECT answer
    // out of on_header, where it would look like the final head.
    bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_.count())) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_callback) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_callback) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()) == CURLE_OK &&
              (!ca_file || curl_easy_setopt(e, CURLOPT_CAINFO, ca_file->c_str()) == CURLE_OK);
    if (!ok) return fail("Failed to set up the HTTP request");
    if (curl_multi_add_handle(t->multi, e) != CURLM_OK) return fail("Failed to start the HTTP request");

    // Waits only for the head; the body is left for HttpResponse::bytes.
    if (auto head = t->run(false, std::chrono::steady_clock::now() + timeout_); !head)
        return std::unexpected(head.error());
    return HttpResponse(std::move(t));
}

// std::nullopt goes back to the system's certificates for requests started afterwards.
void override_trusted_certificates_for_tests(std::optional<std::filesystem::path> ca_file) {
    std::lock_guard lock(override_mutex);
    ca_file_override = std::move(ca_file);
}

// Read by create only, so clients created before the call keep their time-out.
void override_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout) {
    std::lock_guard lock(override_mutex);
    timeout_override = timeout;
}

}  // namespace platform
