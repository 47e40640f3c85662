#include "platform/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::unexpected<Error> os_error(int err) { return std::unexpected(Error(std::strerror(err))); }

constexpr std::string_view RANDOM_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RANDOM_LENGTH = 6;
// "." before the kept part of the name, "~" and the random characters after it.
constexpr std::size_t TEMPORARY_OVERHEAD = 2 + RANDOM_LENGTH;

// Closes the descriptor when the write is done with it.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // The close's own error counts: some file systems report a failed write only there.
    int close() {
        int rc = ::close(fd);
        fd = -1;
        return rc;
    }
};

// The file a chain of symbolic links ends at; the path itself when it is no link. The end may not
// exist (a dangling link, a new file).
Result<fs::path> final_target(const fs::path& target) {
    fs::path p = target;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) return p;
            return os_error(errno);
        }
        if (!S_ISLNK(st.st_mode)) return p;
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) return os_error(errno);
        link.resize(static_cast<std::size_t>(n));
        fs::path next(link);
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return os_error(ELOOP);
}

Result<> write_all(int fd, std::string_view contents) {
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// Past this much written text the disk is told to start on it, so that a large file is mostly on
// the disk by the time the flush asks for it: the flush then waits for the tail only.
constexpr off_t WRITE_BACK_STEP = off_t{8} << 20;

// Past this much text since the last flush, the file is flushed beside the writing: the disk
// takes a large file far longer in one flush at the end than in parts along the way, and the
// final flush then waits for the last part only.
constexpr off_t FLUSH_STEP = off_t{32} << 20;

// The flushes along the way, one at a time on a thread of their own. A flush's error is kept:
// once one flush has reported it, a later flush of the same file may not report it again.
class FlushesOnTheWay {
public:
    explicit FlushesOnTheWay(int fd) : fd_(fd) {}
    FlushesOnTheWay(const FlushesOnTheWay&) = delete;
    FlushesOnTheWay& operator=(const FlushesOnTheWay&) = delete;
    // Waits for the flush under way: the file must not close beneath it.
    ~FlushesOnTheWay() { (void)finish(); }

    void written_up_to(off_t written) {
        if (written - flushed_ < FLUSH_STEP || error_ != 0) return;
        if (running_.valid()) {
            // The disk is still busy with the last one: the next piece asks again.
            if (running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
            if ((error_ = running_.get()) != 0) return;
        }
        flushed_ = written;
        try {
            running_ = std::async(std::launch::async, [fd = fd_] { return ::fdatasync(fd) == 0 ? 0 : errno; });
        } catch (const std::system_error&) {
            // No thread to be had: the final flush does it all.
        }
    }

    // The first error of a flush along the way, or 0, once none is under way.
    int finish() {
        if (running_.valid()) {
            const int error = running_.get();
            if (error_ == 0) error_ = error;
        }
        return error_;
    }

private:
    int fd_;
    off_t flushed_ = 0;
    int error_ = 0;
    std::future<int> running_;
};

Result<> write_pieces(int fd, const PieceSource& contents, bool flush_on_the_way) {
    off_t written = 0, handed_to_disk = 0;
    FlushesOnTheWay flushes(fd);
    auto ok = contents([&](std::string_view piece) -> Result<> {
        if (auto ok = write_all(fd, piece); !ok) return ok;
        written += static_cast<off_t>(piece.size());
        if (written - handed_to_disk >= WRITE_BACK_STEP) {
            // A hint only: where it is not supported the flush does all the work.
            (void)::sync_file_range(fd, handed_to_disk, written - handed_to_disk, SYNC_FILE_RANGE_WRITE);
            handed_to_disk = written;
        }
        if (flush_on_the_way) flushes.written_up_to(written);
        return {};
    });
    if (int error = flushes.finish(); ok && error != 0) return os_error(error);
    return ok;
}

// The replaced file goes when its last descriptor closes, and freeing the blocks and the cached
// pages of a large one takes a while; the new file is whole and durable before this is called,
// so the close happens beside the caller, or here when no thread can be had.
void close_in_background(int fd) {
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

// When the running process started, on the wall clock: its start on the boot clock (in clock
// ticks, rounded down, so the process looks older rather than younger) carried over to now.
std::optional<struct timespec> process_start_time() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    // Field 22 (starttime); the text after the name begins at field 3.
    std::size_t at = name_end + 1;
    for (int field = 4; field <= 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    if (at == std::string::npos) return std::nullopt;
    unsigned long long ticks = std::strtoull(stat.c_str() + at + 1, nullptr, 10);
    long hz = ::sysconf(_SC_CLK_TCK);
    struct timespec boot_now {}, wall_now {};
    if (hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot_now) != 0 || ::clock_gettime(CLOCK_REALTIME, &wall_now) != 0)
        return std::nullopt;
    using namespace std::chrono;
    auto age = seconds(boot_now.tv_sec) + nanoseconds(boot_now.tv_nsec) -
               duration_cast<nanoseconds>(duration<double>(static_cast<double>(ticks) / static_cast<double>(hz)));
    auto start = seconds(wall_now.tv_sec) + nanoseconds(wall_now.tv_nsec) - age;
    auto start_s = duration_cast<seconds>(start);
    return timespec{static_cast<time_t>(start_s.count()), static_cast<long>((start - start_s).count())};
}

bool earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Whether `name` is one of our temporary names for `target_name`, whatever its random part.
bool is_temporary_name_for(std::string_view name, std::string_view target_name) {
    if (name.size() < RANDOM_LENGTH) return false;
    std::string_view random = name.substr(name.size() - RANDOM_LENGTH);
    if (random.find_first_not_of(RANDOM_CHARS) != std::string_view::npos) return false;
    return name == temporary_name_for(target_name, random);
}

// A save killed mid-write leaves its temporary file behind; the next save of the same target
// removes those, and only ours: our exact name pattern, a regular file, older than this process.
// One that is newer may belong to a save still running elsewhere.
void remove_stale_temporaries(const fs::path& dir, std::string_view target_name) {
    auto started = process_start_time();
    if (!started) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* entry = ::readdir(d)) {
        std::string_view name = entry->d_name;
        if (!is_temporary_name_for(name, target_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && earlier(st.st_mtim, *started)) ::unlinkat(::dirfd(d), entry->d_name, 0);
    }
    ::closedir(d);
}

// A new temporary file beside the target, made with the usual 0666 less the umask. Gives 0 or
// the reason it could not be made.
int make_temporary(const fs::path& dir, std::string_view target_name, Fd& fd, fs::path& path) {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, RANDOM_CHARS.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string random;
        for (std::size_t i = 0; i < RANDOM_LENGTH; ++i) random += RANDOM_CHARS[pick(device)];
        path = dir / temporary_name_for(target_name, random);
        fd.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd.fd >= 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// No temporary file can be made for these reasons, yet creating or truncating the target may
// still work. Any other reason (a full disk among them) stops the write before the target is
// touched.
bool in_place_may_work(int err) { return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG; }

// Truncates and writes the target itself: for targets that are no regular file (a device), and
// when no temporary file can be made.
Result<> write_in_place(Fd& fd, const fs::path& target, const PieceSource& contents, AtLink at_link,
                        WriteStage& stage) {
    if (fd.fd < 0) {
        int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (at_link == AtLink::Replace ? O_NOFOLLOW : 0);
        fd.fd = ::open(target.c_str(), flags, 0666);
        if (fd.fd < 0) return os_error(errno);
    } else {
        struct stat st {};
        if (::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd.fd, 0) != 0) return os_error(errno);
    }
    stage = WriteStage::Write;
    if (auto written = write_pieces(fd.fd, contents, false); !written) return written;
    if (::fsync(fd.fd) != 0 && errno != EINVAL && errno != EROFS) return os_error(errno);
    if (fd.close() != 0) return os_error(errno);
    return {};
}

}  // namespace

std::string temporary_name_for(std::string_view target_name, std::string_view random) {
    std::size_t keep = target_name.size();
    if (keep > TEMPORARY_OVERHEAD) {
        keep -= TEMPORARY_OVERHEAD;
        // Never cut a UTF-8 sequence apart.
        while (keep > 0 && (static_cast<unsigned char>(target_name[keep]) & 0xC0) == 0x80) --keep;
    }
    return "." + std::string(target_name.substr(0, keep)) + "~" + std::string(random);
}

Result<> write_file_atomically(const fs::path& target, std::string_view contents, WriteStage* failed_stage,
                               AtLink at_link) {
    return write_file_atomically(
        target, [&](const PieceWriter& write) { return write(contents); }, failed_stage, at_link);
}

Result<> write_file_atomically(const fs::path& target, const PieceSource& contents, WriteStage* failed_stage,
                               AtLink at_link) {
    WriteStage stage = WriteStage::Create;
    auto result = [&]() -> Result<> {
        fs::path file = target;
        if (at_link == AtLink::WriteThrough) {
            auto resolved = final_target(target);
            if (!resolved) return std::unexpected(resolved.error());
            file = *resolved;
        }

        // The user's file must be writable just as creating or truncating it would require.
        // A running program refuses that open (ETXTBSY) and may still be replaced by a rename.
        Fd existing;
        struct stat st {};
        bool exists = false;
        if (at_link == AtLink::WriteThrough) {
            existing.fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (existing.fd >= 0) {
                if (::fstat(existing.fd, &st) != 0) return os_error(errno);
                exists = true;
                // A device or a pipe is written as it is, never replaced.
                if (!S_ISREG(st.st_mode)) {
                    ::fcntl(existing.fd, F_SETFL, ::fcntl(existing.fd, F_GETFL) & ~O_NONBLOCK);
                    return write_in_place(existing, file, contents, at_link, stage);
                }
            } else if (errno == ETXTBSY) {
                exists = ::stat(file.c_str(), &st) == 0;
            } else if (errno != ENOENT) {
                return os_error(errno);
            }
        } else {
            exists = ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }

        fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
        std::string name = file.filename().string();
        remove_stale_temporaries(dir, name);
        Fd fd;
        fs::path temp_path;
        if (int err = make_temporary(dir, name, fd, temp_path); err != 0) {
            if (!in_place_may_work(err)) return os_error(err);
            return write_in_place(existing, file, contents, at_link, stage);
        }
        auto discard = [&](int err) {
            ::unlink(temp_path.c_str());
            return os_error(err);
        };
        if (exists) {
            // Owner first: a change of owner clears the set-id bits the mode then restores.
            if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd.fd, st.st_uid, st.st_gid) != 0)
                (void)!::fchown(fd.fd, static_cast<uid_t>(-1), st.st_gid);
            ::fchmod(fd.fd, st.st_mode & 07777);
        }

        stage = WriteStage::Write;
        if (auto written = write_pieces(fd.fd, contents, true); !written) {
            ::unlink(temp_path.c_str());
            return written;
        }
        if (::fsync(fd.fd) != 0 || fd.close() != 0) return discard(errno);

        stage = WriteStage::Create;
        if (::rename(temp_path.c_str(), file.c_str()) != 0) return discard(errno);
        // Make the rename itself durable.
        if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        if (existing.fd >= 0) close_in_background(std::exchange(existing.fd, -1));
        return {};
    }();
    if (!result && failed_stage) *failed_stage = stage;
    return result;
}

}  // namespace platform
