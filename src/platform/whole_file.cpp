#include "platform/whole_file.h"

#include <algorithm>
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

struct OpenFile {
    int fd = -1;
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Non-blocking, so that opening a pipe does not wait for a writer.
Result<> open_for_reading(const std::filesystem::path& path, OpenFile& file) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) return fail(std::strerror(errno));
    return {};
}

// What the descriptor is; a pipe, a device or a socket is refused.
Result<struct stat> readable_kind(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail("not a regular file");
    return st;
}

// The last lines of a file, gathered from its end block by block.
class LastLines {
public:
    LastLines(std::size_t count, bool (*keep)(std::string_view)) : count_(count), keep_(keep) {}

    // The block that lies just before the blocks seen so far; false once there are enough lines.
    bool block(std::string_view bytes) {
        std::size_t end = bytes.size();
        for (std::size_t nl; end > 0 && (nl = bytes.rfind('\n', end - 1)) != std::string_view::npos; end = nl) {
            pieces_.emplace_back(bytes.substr(nl + 1, end - nl - 1));
            line_done();
            ended_ = true;
            if (lines_.size() == count_) return false;
        }
        pieces_.emplace_back(bytes.substr(0, end));
        return true;
    }

    // The lines in file order; at the start of the file, what stands before its first line break
    // is its first line.
    std::vector<std::string> take(bool at_start) && {
        if (at_start && lines_.size() < count_) line_done();
        std::reverse(lines_.begin(), lines_.end());
        return std::move(lines_);
    }

private:
    // The line whose pieces were gathered, newest piece first. Only the file's very last line has
    // no line break, and it is no line when empty.
    void line_done() {
        std::string line;
        for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) line += *it;
        pieces_.clear();
        if (!ended_ && line.empty()) return;
        if (ended_ && !line.empty() && line.back() == '\r') line.pop_back();
        if (keep_(line)) lines_.push_back(std::move(line));
    }

    std::size_t count_;
    bool (*keep_)(std::string_view);
    std::vector<std::string> lines_;   // newest first
    std::vector<std::string> pieces_;  // the line being gathered, newest piece first
    bool ended_ = false;               // the line being gathered ends in a line break
};

// The rest of an open file, which may have been opened non-blocking.
Result<std::string> read_rest(int fd) {
    auto kind = readable_kind(fd);
    if (!kind) return std::unexpected(kind.error());
    const struct stat& st = *kind;
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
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

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, ReadStage* failed_at) {
    OpenFile file;
    if (failed_at) *failed_at = ReadStage::Open;
    if (auto opened = open_for_reading(path, file); !opened) return std::unexpected(opened.error());
    if (failed_at) *failed_at = ReadStage::Read;
    return read_rest(file.fd);
}

Result<std::vector<std::string>> read_last_lines(const std::filesystem::path& path, std::size_t count,
                                                 bool (*keep)(std::string_view line)) {
    OpenFile file;
    if (auto opened = open_for_reading(path, file); !opened) return std::unexpected(opened.error());
    auto kind = readable_kind(file.fd);
    if (!kind) return std::unexpected(kind.error());
    if (count == 0 || S_ISDIR(kind->st_mode)) return std::vector<std::string>{};
    try {
        LastLines lines(count, keep);
        // The size when the reading starts: lines the program logs meanwhile come after the tail.
        auto pos = static_cast<unsigned long long>(kind->st_size);
        std::string block(1 << 16, '\0');
        while (pos > 0) {
            std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(pos, block.size()));
            std::size_t got = 0;
            while (got < want) {
                ssize_t n = ::pread(file.fd, block.data() + got, want - got, static_cast<off_t>(pos - want + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return std::move(lines).take(false);  // a read error, or the file was cut short
                got += static_cast<std::size_t>(n);
            }
            pos -= want;
            if (!lines.block(std::string_view(block.data(), want))) return std::move(lines).take(false);
        }
        return std::move(lines).take(true);
    } catch (const std::bad_alloc&) {
        return fail("the lines are too long to hold in memory");
    } catch (const std::length_error&) {
        return fail("the lines are too long to hold in memory");
    }
}

}  // namespace platform
