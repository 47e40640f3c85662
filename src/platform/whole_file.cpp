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

constexpr std::size_t TRAILING_ROOM = 64;

}  // namespace

Result<std::string> read_whole_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    auto size = static_cast<unsigned long long>(st.st_size);
    if (size > memory_limit()) return fail("the file is too large to hold in memory ({} bytes)", size);
    try {
        // Read straight into the text, with room behind it: the document parser reads in wide
        // blocks and parses in place only when 64 bytes follow the text.
        std::string content;
        content.reserve(static_cast<std::size_t>(size) + TRAILING_ROOM);
        content.resize(static_cast<std::size_t>(size));
        std::size_t used = 0;
        char more[1 << 16];
        for (;;) {
            bool in_place = used < content.size();
            ssize_t n = in_place ? ::read(fd, content.data() + used, content.size() - used)
                                 : ::read(fd, more, sizeof more);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(std::strerror(errno));
            if (n == 0) {
                content.resize(used);
                return content;
            }
            // A file that grows while it is read is read to its end, as far as memory holds it.
            if (!in_place) content.append(more, static_cast<std::size_t>(n));
            used += static_cast<std::size_t>(n);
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
