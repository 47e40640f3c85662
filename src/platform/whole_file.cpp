#include "platform/whole_file.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace platform {
namespace {

// All the memory the system has, swap included: a file larger than that can never be held.
unsigned long long memory_limit() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return ~0ull;
    return (static_cast<unsigned long long>(info.totalram) + info.totalswap) * info.mem_unit;
}

}  // namespace

Result<std::string> read_whole_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    auto size = static_cast<unsigned long long>(st.st_size);
    if (size > memory_limit()) return fail("the file is too large to hold in memory ({} bytes)", size);
    try {
        std::string content;
        content.reserve(static_cast<std::size_t>(size));
        char buf[1 << 16];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(std::strerror(errno));
            if (n == 0) return content;
            // A file that grows while it is read is read to its end, as far as memory holds it.
            content.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return fail("the file is too large to hold in memory");
    } catch (const std::length_error&) {
        return fail("the file is too large to hold in memory");
    }
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    auto content = read_whole_file(fd);
    ::close(fd);
    return content;
}

}  // namespace platform
