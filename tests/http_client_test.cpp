// The HTTPS client against a local server: statuses, bodies, redirects, time-outs and trust.
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "https_test_server.h"
#include "platform/http_client.h"

namespace {

using namespace std::chrono_literals;

// Before each test the client's trust store is pointed at the run's server certificate and the
// server's request log is emptied. TearDown restores the default trust, so no later test inherits
// the override.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = &test::shared_https_server();
        platform::override_trusted_certificates_for_tests(server->certificate());
        server->clear_requests();
    }
    void TearDown() override { platform::override_trusted_certificates_for_tests(std::nullopt); }

    // Every call makes a new client with the given time-out, and a failed create is reported as a
    // test failure.
    static platform::HttpClient client(std::chrono::milliseconds timeout = 5s) {
        auto c = platform::HttpClient::create(timeout);
        EXPECT_TRUE(c) << c.error().message();
        return *c;
    }
    static std::string url(const std::string& path) { return server->base_url() + path; }

    // Shared by all tests; the server itself lives for the whole run.
    static test::HttpsTestServer* server;
};

test::HttpsTestServer* HttpClientTest::server = nullptr;

TEST_F(HttpClientTest, StatusesCarryTheirReasonPhraseAndBody) {
    server->set_routes(R"({
        "/ok": {"status": 200, "body": "hello"},
        "/missing": {"status": 404, "body": "Not here"},
        "/broken": {"status": 500, "body": ""},
        "/odd": {"status": 599, "body": "x"}
    })");
    // One table row per route, giving the expected code, status text, success flag and body.
    struct Case {
        const char* path;
        long code;
        const char* text;
        bool success;
        const char* body;
    } cases[] = {
        {"/ok", 200, "200 OK", true, "hello"},
        {"/missing", 404, "404 Not Found", false, "Not here"},
        {"/broken", 500, "500 Internal Server Error", false, ""},
        {"/odd", 599, "599", false, "x"},  // no standard phrase and none sent
    };
    for (const auto& c : cases) {
        auto response = client().get(url(c.path));
        ASSERT_TRUE(response) << c.path << ": " << response.error().message();
        EXPECT_EQ(response->status().code, c.code);
        EXPECT_EQ(response->status().text(), c.text);
        EXPECT_EQ(response->status().is_success(), c.success);
        auto body = response->text();
        ASSERT_TRUE(body) << body.error().message();
        EXPECT_EQ(*body, c.body);
    }
}

TEST_F(HttpClientTest, SendsNoHeaderOfItsOwnAndKeepsTheQuery) {
    server->set_routes(R"({"/api/check-update": {"status": 200, "body": "{}"}})");
    ASSERT_TRUE(client().get(url("/api/check-update?version=0.1.7&platform=macos")));
    auto requests = server->requests();
    // SetUp emptied the log, so exactly one logged line is expected, and it must hold the full
    // path with its query.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find(R"("path": "/api/check-update?version=0.1.7&platform=macos")"), std::string::npos)
        << requests[0];
    EXPECT_EQ(requests[0].find("User-Agent"), std::string::npos) << requests[0];
}

TEST_F(HttpClientTest, BodyBytesArriveUnchanged) {
    // The length is passed explicitly because the embedded NUL would end a C string. The literal
    // is split after \x7f because E is a hex digit and would otherwise be absorbed into the
    // escape. That gives 9 bytes.
    std::string binary("\x7f" "ELF\0\xff\xfe\r\n", 9);
    test::write_file(server->dir() / "blob", binary);
    server->set_routes(R"({"/blob": {"body_file": "blob"}})");
    auto response = client().get(url("/blob"));
    ASSERT_TRUE(response);
    auto bytes = response->bytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, binary);
}

TEST_F(HttpClientTest, FollowsRedirectsOverHttpsOnly) {
    // Doubled braces are literal JSON braces for fmt. The chain goes /old (302, relative) to /new
    // (301, absolute https) to /final, while /plain redirects to the same host over plain http.
    server->set_routes(fmt::format(R"({{
        "/old": {{"status": 302, "headers": {{"Location": "/new"}}, "body": "moved"}},
        "/new": {{"status": 301, "headers": {{"Location": "{}/final"}}}},
        "/final": {{"status": 200, "body": "arrived"}},
        "/plain": {{"status": 302, "headers": {{"Location": "http://127.0.0.1:{}/final"}}}}
    }})",
                                   server->base_url(), server->port()));
    auto response = client().get(url("/old"));
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status().code, 200);
    EXPECT_EQ(*response->text(), "arrived");

    // A redirect to plain http is refused rather than followed.
    auto downgraded = client().get(url("/plain"));
    ASSERT_FALSE(downgraded);
    EXPECT_NE(downgraded.error().message().find("\"http\""), std::string::npos) << downgraded.error().message();
    // A plain http URL is refused even when it is asked for directly.
    EXPECT_FALSE(client().get("http://127.0.0.1:" + std::to_string(server->port()) + "/final"));
}

TEST_F(HttpClientTest, TimeOutsBoundTheHeadAndTheBodySeparately) {
    server->set_routes(R"({
        "/silent": {"mode": "silent"},
        "/stall": {"mode": "stall_body", "body": "partial"}
    })");
    auto start = std::chrono::steady_clock::now();
    auto silent = client(test::ANSWER_TIMEOUT).get(url("/silent"));
    ASSERT_FALSE(silent);
    EXPECT_NE(silent.error().message().find("timed out"), std::string::npos) << silent.error().message();
    // The extra 5 s allow for a busy machine while still proving that the time-out, not the
    // server, ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::ANSWER_TIMEOUT + 5s);

    // The head arrives, so the request succeeds; the body never completes.
    auto stalled = client(test::ANSWER_TIMEOUT).get(url("/stall"));
    ASSERT_TRUE(stalled) << stalled.error().message();
    EXPECT_EQ(stalled->status().code, 200);
    auto body = stalled->bytes();
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().message().find("timed out"), std::string::npos) << body.error().message();
}

TEST_F(HttpClientTest, AServerOutsideTheTrustStoreIsRefused) {
    server->set_routes(R"({"/ok": {"status": 200, "body": "hello"}})");
    // With only the default trust the server's certificate is unknown, so the handshake fails
    // before any request is logged.
    platform::override_trusted_certificates_for_tests(std::nullopt);
    EXPECT_FALSE(client().get(url("/ok")));
    EXPECT_TRUE(server->requests().empty());  // nothing was sent to it
}

TEST_F(HttpClientTest, ProxiesComeFromTheEnvironment) {
    server->set_routes(R"({"/ok": {"status": 200, "body": "hello"}})");
    std::optional<std::string> old_proxy, old_no_proxy;
    if (const char* v = std::getenv("https_proxy")) old_proxy = v;
    if (const char* v = std::getenv("no_proxy")) old_no_proxy = v;
    ::setenv("https_proxy", "http://127.0.0.1:1", 1);  // nothing listens there
    ::unsetenv("no_proxy");
    bool through_dead_proxy = client().get(url("/ok")).has_value();
    ::setenv("no_proxy", "127.0.0.1", 1);
    bool bypassing_it = client().get(url("/ok")).has_value();
    // The original values are restored, or the variables unset, before the checks below.
    for (auto [name, old] : {std::pair{"https_proxy", old_proxy}, std::pair{"no_proxy", old_no_proxy}}) {
        if (old) {
            ::setenv(name, old->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    EXPECT_FALSE(through_dead_proxy);
    EXPECT_TRUE(bypassing_it);
}

}  // namespace
