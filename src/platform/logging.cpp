/*
 * Routes every module's records through one process-wide Pipeline. logger() makes a spdlog logger
 * per target on first use and gives it the pipeline's sinks and the level the Filter picks for its
 * name. init_logging replaces the sinks and filter, reapplies them to every logger made so far,
 * then sends GLib's and SDL's records into loggers of their own. The console sink and the file
 * sink both build their text with format_line. The pipeline mutex guards the filter, the sinks and
 * the logger map, while each sink has the lock that base_sink provides.
 */
#include "platform/logging.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include <SDL_log.h>
#include <fmt/format.h>
#include <glib.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/stat.h>

#include "platform/path_text.h"
#include "platform/paths.h"

namespace logging {
namespace {

using Clock = std::chrono::system_clock;
using Level = spdlog::level::level_enum;

// Matching ignores case, so "Warn" gives warn; names such as "warning" or "critical" give nothing,
// and parse_filter then reads them as a bare target, or rejects them after '='.
std::optional<Level> parse_level(std::string_view s) {
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "trace") return Level::trace;
    if (lower == "debug") return Level::debug;
    if (lower == "info") return Level::info;
    if (lower == "warn") return Level::warn;
    if (lower == "error") return Level::err;
    if (lower == "off") return Level::off;
    return std::nullopt;
}

// Every field is five characters wide, so messages line up; critical falls to the default and
// prints as ERROR.
std::string_view level_field(Level level) {
    switch (level) {
        case Level::trace: return "TRACE";
        case Level::debug: return "DEBUG";
        case Level::info: return " INFO";
        case Level::warn: return " WARN";
        default: return "ERROR";
    }
}

// ANSI foreground codes; format_line adds the reset after the level field.
std::string_view level_colour(Level level) {
    switch (level) {
        case Level::trace: return "\x1b[35m";
        case Level::debug: return "\x1b[34m";
        case Level::info: return "\x1b[32m";
        case Level::warn: return "\x1b[33m";
        default: return "\x1b[31m";
    }
}

// gmtime_r fills a tm the caller owns, so the two sinks formatting at once share no static buffer.
std::tm utc(Clock::time_point t) {
    std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}

class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // The stream is borrowed: nothing here closes it.
    ConsoleSink(std::FILE* out, bool colour) : out_(out), colour_(colour) {}

protected:
    // base_sink calls this with its mutex held, so lines from several threads never interleave
    // within this sink.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string line = format_line(msg.time, msg.level, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                       std::string_view(msg.payload.data(), msg.payload.size()), colour_);
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }
    void flush_() override { std::fflush(out_); }

private:
    std::FILE* out_;
    bool colour_;
};

// Appends to the file of each line's UTC day, switching files at midnight; written at once. The
// day's file exists from the start, whether or not the filter lets any line through.
class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opening in the constructor makes the day's file exist as soon as init_logging succeeds.
    explicit DailyFileSink(std::filesystem::path dir) : dir_(std::move(dir)) { open(daily_log_file_name(Clock::now())); }
    ~DailyFileSink() override {
        if (file_) std::fclose(file_);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The name comes from the record's own time, not the clock: a record stamped 23:59:59.999
        // but written after midnight still goes to the earlier day's file, and the next record
        // switches back.
        if (std::string name = daily_log_file_name(msg.time); name != name_) open(std::move(name));
        // After a failed open every line is dropped until the day's name changes and a new open is
        // tried.
        if (!file_) return;
        std::string line = format_line(msg.time, msg.level, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                       std::string_view(msg.payload.data(), msg.payload.size()), false);
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
    void flush_() override {
        if (file_) std::fflush(file_);
    }

private:
    // Mode "a" creates a missing file and appends to an existing one; reported_ limits the error
    // message to the first failure of this sink.
    void open(std::string name) {
        if (file_) std::fclose(file_);
        name_ = std::move(name);
        file_ = std::fopen((dir_ / name_).c_str(), "a");
        if (!file_ && !reported_) {
            reported_ = true;
            std::fprintf(stderr, "Failed to open log file %s: %s\n", platform::display_path(dir_ / name_).c_str(),
                         std::strerror(errno));
        }
    }

    std::filesystem::path dir_;
    std::string name_;
    std::FILE* file_ = nullptr;
    bool reported_ = false;
};

struct Pipeline {
    std::mutex mutex;
    Filter filter;  // empty: nothing passes
    std::vector<spdlog::sink_ptr> sinks;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

    // Every logger shares the same sink objects. With no sinks the level is off, so nothing is
    // even formatted; flush_on(trace) flushes after every record.
    void apply(spdlog::logger& l) {
        l.sinks() = sinks;
        l.set_level(sinks.empty() ? Level::off : filter.level_for(l.name()));
        l.flush_on(Level::trace);
    }
};

Pipeline& pipeline() {
    static Pipeline* p = new Pipeline;  // never destroyed: threads may log during exit
    return *p;
}

// Creates the folder and its missing parents (0777 less the umask). Gives 0, or the errno of the
// step that failed, so the message is the operating system's own.
int make_directories(const std::filesystem::path& dir) {
    // The leaf is tried first. ENOENT means a parent is missing: for /a/b/c with only /a present,
    // c fails, b is made by the recursion, then c is retried. The parent_path() != dir test stops
    // the recursion at the root.
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    int err = errno;
    if (err == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
        if (int parent = make_directories(dir.parent_path())) return parent;
        if (::mkdir(dir.c_str(), 0777) == 0) return 0;
        err = errno;
    }
    struct stat st {};
    // EEXIST counts as success only for a directory; a plain file with that name gives EEXIST
    // back.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return err;
}

// GLib's records (GTK's among them), under the target "gtk" with their log domain in front.
GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
    std::string_view domain, message;
    for (gsize i = 0; i < count; ++i) {
        const auto* text = static_cast<const char*>(fields[i].value);
        // A length below zero marks a NUL-terminated value.
        std::string_view value = fields[i].length < 0 ? std::string_view(text) : std::string_view(text, fields[i].length);
        if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = value;
        else if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = value;
    }
    Level level = Level::debug;
    // Debug and any other flags stay at debug.
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) level = Level::err;
    else if (flags & G_LOG_LEVEL_WARNING) level = Level::warn;
    else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) level = Level::info;
    // Looked up once; the reference stays good because loggers are kept in the pipeline's map and
    // never erased.
    static spdlog::logger& log = logger(gtk_target);
    std::string text = platform::lossy_utf8(message);
    if (domain.empty()) log.log(level, "{}", text);
    else log.log(level, "{}: {}", platform::lossy_utf8(domain), text);
    // Reporting the record as handled keeps GLib from printing it itself.
    return G_LOG_WRITER_HANDLED;
}

void write_sdl_record(void*, int, SDL_LogPriority priority, const char* message) {
    // Critical and any unknown priority fall to err.
    Level level = Level::err;
    switch (priority) {
        case SDL_LOG_PRIORITY_VERBOSE: level = Level::trace; break;
        case SDL_LOG_PRIORITY_DEBUG: level = Level::debug; break;
        case SDL_LOG_PRIORITY_INFO: level = Level::info; break;
        case SDL_LOG_PRIORITY_WARN: level = Level::warn; break;
        default: break;
    }
    static spdlog::logger& log = logger(sdl_target);
    log.log(level, "{}", platform::lossy_utf8(message));
}

// The libraries hand their records to the pipeline, which filters them as its own; SDL is told
// the lowest level that can pass, so it does not build messages that would be dropped.
void route_library_records(Level sdl_level) {
    static std::once_flag glib_writer;  // GLib takes one writer per process
    std::call_once(glib_writer, [] { g_log_set_writer_func(write_glib_record, nullptr, nullptr); });
    SDL_LogSetOutputFunction(write_sdl_record, nullptr);
    // With logging off, SDL still passes critical records, which the off-level logger then drops.
    // For a filter giving sdl=warn, SDL gets WARN and never builds its info or debug messages.
    SDL_LogPriority lowest = SDL_LOG_PRIORITY_CRITICAL;
    switch (sdl_level) {
        case Level::trace: lowest = SDL_LOG_PRIORITY_VERBOSE; break;
        case Level::debug: lowest = SDL_LOG_PRIORITY_DEBUG; break;
        case Level::info: lowest = SDL_LOG_PRIORITY_INFO; break;
        case Level::warn: lowest = SDL_LOG_PRIORITY_WARN; break;
        case Level::err: lowest = SDL_LOG_PRIORITY_ERROR; break;
        default: break;
    }
    SDL_LogSetAllPriority(lowest);
}

}  // namespace

// A prefix matches whole "::" segments: "gpu" covers "gpu::core" but not "gpucore". With the
// default filter, "gpu::hal" matches "" (length 0, info) and "gpu::hal" (length 8, warn), so it
// gets warn.
Level Filter::level_for(std::string_view target) const {
    Level level = Level::off;
    size_t best = 0;
    bool matched = false;
    for (const auto& [prefix, lvl] : directives) {
        bool matches = prefix.empty() || target == prefix ||
                       (target.starts_with(prefix) && target.substr(prefix.size()).starts_with("::"));
        // With >=, a later directive of equal length wins, so "info,debug" gives debug to every
        // target.
        if (matches && (!matched || prefix.size() >= best)) {
            matched = true;
            best = prefix.size();
            level = lvl;
        }
    }
    return level;
}

Filter default_filter() {
    Filter f;
    f.directives = {{"", Level::info},
                    {std::string(gpu_core_target), Level::warn},
                    {std::string(gpu_hal_target), Level::warn},
                    {std::string(gpu_shader_target), Level::warn}};
    return f;
}

std::optional<Filter> parse_filter(std::string_view text) {
    Filter f;
    size_t pos = 0;
    // The <= runs one pass for empty text, which yields a filter with no directives, under which
    // nothing passes.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view part = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        // Empty parts, as in "info,,debug", are skipped.
        if (!part.empty()) {
            size_t eq = part.find('=');
            if (eq == std::string_view::npos) {
                if (auto lvl = parse_level(part)) {
                    f.directives.emplace_back("", *lvl);
                } else {
                    bool name_ok = std::all_of(part.begin(), part.end(), [](unsigned char c) {
                        return std::isalnum(c) || c == '_' || c == ':' || c == '-';
                    });
                    // One bad name rejects the whole text, not just that directive.
                    if (!name_ok) return std::nullopt;
                    f.directives.emplace_back(std::string(part), Level::trace);
                }
            } else {
                std::string_view target = part.substr(0, eq);
                // Spaces around '=' are kept, so "a = debug" is rejected: " debug" is no level
                // name.
                auto lvl = parse_level(part.substr(eq + 1));
                if (target.empty() || !lvl) return std::nullopt;
                f.directives.emplace_back(std::string(target), *lvl);
            }
        }
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return f;
}

std::string daily_log_file_name(Clock::time_point t) {
    std::tm tm = utc(t);
    // tm_year counts from 1900 and tm_mon from zero, hence the offsets.
    return fmt::format("tamsk.log.{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string format_line(Clock::time_point t, Level level, std::string_view target, std::string_view message, bool colour) {
    std::tm tm = utc(t);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
    // For times before the epoch, % leaves a negative remainder: -1 µs becomes 999999.
    if (micros < 0) micros += 1000000;
    std::string time = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                                   tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    // Gives e.g. "2026-12-14T08:05:03.000042Z  INFO tamsk::document: Saved 3", with two spaces
    // before INFO from the padded field.
    if (!colour) return fmt::format("{} {} {}: {}\n", time, level_field(level), target, message);
    // Time and target are dimmed, and the level is coloured; each is followed by a reset.
    return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", time, level_colour(level),
                       level_field(level), target, message);
}

LoggingSetup setup_from_environment() {
    LoggingSetup s;
    s.log_dir = platform::data_dir() / "logs";
    // A value that is not valid UTF-8 is treated as unset, so the default filter applies.
    if (const char* v = std::getenv(filter_variable); v && platform::is_valid_utf8(v)) s.filter_value = v;
    const char* no_color = std::getenv("NO_COLOR");
    // NO_COLOR set to an empty string keeps colour on.
    s.colour = !(no_color && *no_color);
    return s;
}

bool init_logging(const LoggingSetup& setup) {
    Pipeline& p = pipeline();
    {
        std::lock_guard lock(p.mutex);
        // Clearing first means a failed repeat call turns off logging that an earlier call had
        // turned on.
        p.sinks.clear();
        if (int err = make_directories(setup.log_dir)) {
            std::fprintf(stderr, "Failed to initialize logging: %s\n", std::strerror(err));
            std::fprintf(stderr, "Continuing without file logging...\n");
            // Reapplying with no sinks sets every existing logger to off.
            for (auto& [_, l] : p.loggers) p.apply(*l);
        } else {
            p.filter = default_filter();
            if (setup.filter_value) {
                // An unreadable filter value falls back to the default with no message.
                if (auto parsed = parse_filter(*setup.filter_value)) p.filter = std::move(*parsed);
            }
            p.sinks.push_back(std::make_shared<ConsoleSink>(setup.console, setup.colour));
            p.sinks.push_back(std::make_shared<DailyFileSink>(setup.log_dir));
            for (auto& [_, l] : p.loggers) p.apply(*l);
        }
    }
    // This is read after the lock is released; the logger() call below takes the same
    // non-recursive mutex, so it must stay outside the locked block.
    const bool on = !p.sinks.empty();
    route_library_records(on ? p.filter.level_for(sdl_target) : Level::off);
    if (on) logger("tamsk").info("Logging initialized. Logs will be saved to: {}", platform::display_path(setup.log_dir));
    return on;
}

bool init_logging() { return init_logging(setup_from_environment()); }

spdlog::logger& logger(std::string_view target) {
    Pipeline& p = pipeline();
    std::lock_guard lock(p.mutex);
    // The std::less<> comparator lets the string_view be looked up without building a string.
    auto it = p.loggers.find(target);
    if (it == p.loggers.end()) {
        auto l = std::make_shared<spdlog::logger>(std::string(target));
        // A logger made later gets whatever sinks and filter are current, so creating loggers
        // before init_logging is harmless.
        p.apply(*l);
        it = p.loggers.emplace(std::string(target), std::move(l)).first;
    }
    return *it->second;
}

}  // namespace logging
