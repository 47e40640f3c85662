#pragma once
// Runs part of a test as an unprivileged user: file permissions mean nothing to root, and the
// tests may run as root. The part runs in a forked child that drops to uid and gid 65534 when
// the test runs as root, and as the test's own user otherwise.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "test_support.h"

namespace test {

inline constexpr uid_t UNPRIVILEGED_ID = 65534;

// A copy of a program that the unprivileged user can run: the build folder may lie where only its
// owner can enter (a clone in root's home, mode 0700).
class ReachableCopy {
public:
    explicit ReachableCopy(const std::filesystem::path& program) : path_(dir_ / program.filename().string()) {
        namespace fs = std::filesystem;
        fs::permissions(dir_.path(), fs::perms(0755));
        fs::copy_file(program, path_);
        fs::permissions(path_, fs::perms(0755));
    }
    const std::filesystem::path& path() const { return path_; }

private:
    TempDir dir_;
    std::filesystem::path path_;
};

// What `body` returned in the child, or nothing when no unprivileged user can be had (the
// reason in `why`). The child's own failures come back as text, since its assertions cannot
// reach the test.
inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& body, std::string& why) {
    int out[2];
    if (::pipe(out) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        bool dropped = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(UNPRIVILEGED_ID) == 0 &&
                                            ::setuid(UNPRIVILEGED_ID) == 0);
        std::string text = dropped ? body() : "";
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(dropped ? 0 : 3);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        why = "cannot switch to uid 65534";
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the unprivileged child ended with status " + std::to_string(status);
    return text;
}

}  // namespace test
