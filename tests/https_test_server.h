#pragma once
// Starts tests/https_test_server.py: a local HTTPS server on 127.0.0.1 with a certificate made
// for this run, whose answers the test sets through a routes file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace test {

// How long a test gives a request to this server that it expects to be answered: generous, as
// the machine may be busy with other work; only the tests of a server that stays silent wait it out.
inline constexpr std::chrono::milliseconds ANSWER_TIMEOUT{4000};

class HttpsTestServer {
public:
    HttpsTestServer() {
        std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "https_test_server.py";
        int in[2], out[2];
        // Close-on-exec, so a second server never holds this one's input open.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string python = "python3", script_text = script.string(), dir_text = dir_.path().string();
        char* argv[] = {python.data(), script_text.data(), dir_text.data(), nullptr};
        // A clean environment: nothing of the test program's own settings reaches the server.
        std::string path = "PATH=/usr/bin:/bin";
        char* envp[] = {path.data(), nullptr};
        int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("could not start python3");
        }
        // The first line is "PORT <n>" once the server listens.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (!line.starts_with("PORT ")) throw std::runtime_error("the test server did not start: " + line);
        port_ = std::stoi(line.substr(5));
    }

    ~HttpsTestServer() {
        ::close(stdin_);  // the server ends when its input closes
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }

    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::filesystem::path certificate() const { return dir_ / "cert.pem"; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // The routes as JSON text; see the script for their form.
    void set_routes(const std::string& json) const {
        write_file(dir_ / "routes.json.tmp", json);
        std::filesystem::rename(dir_ / "routes.json.tmp", dir_ / "routes.json");
    }

    // One JSON line per request received, oldest first.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(dir_ / "requests.jsonl")) return lines;
        std::string text = read_file(dir_ / "requests.jsonl"), line;
        for (char c : text) {
            if (c != '\n') {
                line += c;
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
        return lines;
    }

    void clear_requests() const { std::filesystem::remove(dir_ / "requests.jsonl"); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

// One server for the whole run, started when first asked for; every test sets its own routes.
inline HttpsTestServer& shared_https_server() {
    static HttpsTestServer server;
    return server;
}

}  // namespace test
