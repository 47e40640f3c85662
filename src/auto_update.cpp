/*
 * Asks the update server whether a newer build exists and installs the one it names over the
 * running program. check_for_update builds the query from the shared server address, fetches the
 * answer with a size limit and reads it through UpdateInfoHandler, which takes either a JSON
 * object or an eight-element array and refuses duplicate, missing or mistyped fields.
 * download_and_install resolves the download address, insists on https, reads exactly asset_size
 * bytes and writes them to a temporary file. It then replaces the AppImage the environment names,
 * or else the running executable, keeping a backup beside it. cleanup_old_backup later removes
 * that backup unless it is the program now running.
 */
#include "auto_update.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/http_client.h"
#include "platform/logging.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/whole_file.h"

namespace {

spdlog::logger& log() { return logging::logger("tamsk::auto_update"); }

// Guards server_override, which update_server_base_url reads and override_update_server_for_tests
// sets, so the two may be called from different threads.
std::mutex server_mutex;
std::optional<std::string> server_override;

// Reads UpdateInfo from the reader's events: the top-level object or array, its eight values, and
// whatever values of unknown keys hold (skipped whole).
class UpdateInfoHandler {
public:
    using json = nlohmann::json;

    // Filled field by field as values arrive; error holds the first failure only, because failed
    // never overwrites it.
    UpdateInfo info;
    std::string error;

    bool null() { return scalar("null"); }
    bool boolean(bool b) {
        return scalar(fmt::format("boolean `{}`", b), [&](Kind k) {
            if (k != Kind::Bool) return false;
            info.needs_update = b;
            return true;
        });
    }
    // Only negative numbers come here, and "-0", which is 0.
    bool number_integer(json::number_integer_t n) {
        // The reader reports "-0" as a signed zero; sending it on makes it fill asset_size exactly
        // as 0 would. A negative number reaches scalar with no store, so a known field refuses it,
        // while the value of an unknown key is let through.
        if (n == 0) return number_unsigned(0);
        return scalar(fmt::format("integer `{}`", n));
    }
    bool number_unsigned(json::number_unsigned_t n) {
        return scalar(fmt::format("integer `{}`", n), [&](Kind k) {
            if (k != Kind::Size) return false;
            info.asset_size = n;
            return true;
        });
    }
    // A float is refused for every known field, even 5.0 for asset_size, because no store is
    // given.
    bool number_float(json::number_float_t, const std::string& text) {
        return scalar(fmt::format("floating point `{}`", text));
    }
    bool string(std::string& s) {
        // The message quotes the string as JSON text, escapes included, through dump.
        return scalar(fmt::format("string {}", json(s).dump()), [&](Kind k) {
            if (k != Kind::Text) return false;
            *text_field(field_) = std::move(s);
            return true;
        });
    }
    bool binary(json::binary_t&) { return scalar("binary data"); }

    bool start_object(std::size_t) { return open(Form::Object, "map"); }
    bool start_array(std::size_t) { return open(Form::Array, "sequence"); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Keys inside a skipped value are ignored. A known key sets field_ to its index and an unknown
    // one leaves -1, so its value is skipped; a key whose field already holds a value stops the
    // parse.
    bool key(std::string& k) {
        if (skip_depth_ > 0) return true;
        field_ = -1;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != k) continue;
            if (seen_[i]) return failed(fmt::format("duplicate field `{}`", k));
            field_ = static_cast<int>(i);
        }
        return true;
    }

    // Drops the "[json.exception.…] " prefix so the message begins with the reader's own words;
    // returning false ends sax_parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        std::string_view what = e.what();
        if (std::size_t close = what.find("] "); what.starts_with("[json.exception.") && close != what.npos)
            what.remove_prefix(close + 2);
        return failed(std::string(what));
    }

private:
    enum class Kind { Text, Bool, Size };
    enum class Form { None, Object, Array };
    struct Field {
        std::string_view name;
        Kind kind;
    };
    // The order counts: the array form assigns its values by position in this list, and
    // text_field's indexes follow it.
    static constexpr std::array<Field, 8> fields = {{{"current_version", Kind::Text},
                                                     {"latest_version", Kind::Text},
                                                     {"needs_update", Kind::Bool},
                                                     {"release_notes", Kind::Text},
                                                     {"release_date", Kind::Text},
                                                     {"download_url", Kind::Text},
                                                     {"asset_name", Kind::Text},
                                                     {"asset_size", Kind::Size}}};

    static std::string_view expected(Kind k) {
        switch (k) {
            case Kind::Text: return "a string";
            case Kind::Bool: return "a boolean";
            case Kind::Size: return "u64";
        }
        return "";
    }

    // Reached only for Kind::Text fields, so indexes 2 and 7 never come here; the default branch
    // serves index 6.
    std::string* text_field(int i) {
        switch (i) {
            case 0: return &info.current_version;
            case 1: return &info.latest_version;
            case 3: return &info.release_notes;
            case 4: return &info.release_date;
            case 5: return &info.download_url;
            default: return &info.asset_name;
        }
    }

    // Returning false from any event makes sax_parse stop at once and return false.
    bool failed(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    // Picks the field the next value of the top-level record belongs to; -1 for an unknown key.
    bool next_value() {
        // In the object form key() has already chosen the field; in the array form the position
        // does, e.g. the third value (count_ 2) is needs_update, and a ninth value fails.
        if (form_ == Form::Array) {
            if (count_ == fields.size()) return failed("invalid length, expected struct UpdateInfo with 8 elements");
            field_ = static_cast<int>(count_++);
        }
        return true;
    }

    // A value that is not a container; `store` puts it in place when its kind fits the field.
    template <typename Store>
    bool scalar(const std::string& what, Store store) {
        // form_ None means the top-level value is itself a scalar, e.g. `true` gives "invalid
        // type: boolean `true`, expected struct UpdateInfo".
        if (skip_depth_ > 0) return true;
        if (form_ == Form::None) return failed(fmt::format("invalid type: {}, expected struct UpdateInfo", what));
        if (!next_value()) return false;
        // The value of an unknown key is dropped.
        if (field_ < 0) return true;
        const Field& f = fields[static_cast<std::size_t>(field_)];
        // E.g. "5" given as a string for asset_size gives "invalid type: string \"5\", expected
        // u64 for `asset_size`".
        if (!store(f.kind)) return failed(fmt::format("invalid type: {}, expected {} for `{}`", what, expected(f.kind), f.name));
        // A field counts as seen only once its value is stored; close and key both rely on this
        // mark.
        seen_[static_cast<std::size_t>(field_)] = true;
        return true;
    }
    bool scalar(const std::string& what) {
        return scalar(what, [](Kind) { return false; });
    }

    // The first container becomes the record itself. A container given as a known field's value
    // fails; in the array form every position is a known field, so only an unknown key's value can
    // be skipped, with skip_depth_ counting its nesting.
    bool open(Form form, std::string_view what) {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        if (form_ == Form::None) {
            form_ = form;
            return true;
        }
        if (!next_value()) return false;
        if (field_ >= 0) {
            const Field& f = fields[static_cast<std::size_t>(field_)];
            return failed(fmt::format("invalid type: {}, expected {} for `{}`", what, expected(f.kind), f.name));
        }
        skip_depth_ = 1;
        return true;
    }

    // Outside a skipped value this closes the record: the array form needs all eight values (a
    // ninth was already refused) and every field must have been seen.
    bool close() {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        if (form_ == Form::Array && count_ < fields.size())
            return failed(fmt::format("invalid length {}, expected struct UpdateInfo with 8 elements", count_));
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!seen_[i]) return failed(fmt::format("missing field `{}`", fields[i].name));
        return true;
    }

    Form form_ = Form::None;
    int field_ = -1;
    std::size_t count_ = 0;      // values of the array form so far
    std::size_t skip_depth_ = 0;  // open containers inside a skipped value
    std::array<bool, 8> seen_ = {};
};

std::unexpected<Error> with_context(Error e, std::string_view outer) {
    return std::unexpected(std::move(e).context(std::string(outer)));
}

// Turns an OS error code into an Error carrying the outer context.
std::unexpected<Error> os_error(const std::error_code& ec, std::string_view outer) {
    return with_context(Error(ec.message()), outer);
}

// 0755: the owner may write, everyone may run it.
Result<> make_executable(const std::filesystem::path& path) {
    using std::filesystem::perms;
    std::error_code ec;
    // perm_options::replace sets exactly 0755, whatever mode the file had before.
    std::filesystem::permissions(path,
                                 perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                     perms::others_exec,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) return fail(ec.message());
    return {};
}

std::optional<std::string> appimage_path() {
    // Unset or not UTF-8 gives none, and the install then falls back to the running executable's
    // path.
    const char* v = std::getenv("APPIMAGE");
    if (!v || !platform::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// Backs `target` up, then puts the new executable in its place in one rename, so the target
// always holds either the old program or the whole new one, never part of it. The backup is a
// path the program makes: a link standing there is replaced, never written through. The target
// is the user's: a link there (an APPIMAGE that names one) stays and its file is replaced.
Result<> replace_with_backup(const std::filesystem::path& target, const std::filesystem::path& backup,
                             std::string_view content, std::string_view backup_context,
                             std::string_view install_context) {
    // The old program is read whole first, so a failure here changes nothing on disk.
    auto old = platform::read_whole_file(target);
    if (!old) return with_context(old.error(), backup_context);
    if (auto saved = platform::write_file_atomically(backup, *old, nullptr, platform::AtLink::Replace); !saved)
        return with_context(saved.error(), backup_context);
    std::error_code ec;
    // The backup takes the target's mode; nofollow applies it to the backup path itself. A failed
    // status also fails the backup step.
    auto mode = std::filesystem::status(target, ec).permissions();
    if (!ec)
        std::filesystem::permissions(backup, mode,
                                     std::filesystem::perm_options::replace | std::filesystem::perm_options::nofollow, ec);
    if (ec) return os_error(ec, backup_context);
    // Written only after the backup is complete, so a failure from here on leaves the backup
    // holding the old program.
    if (auto written = platform::write_file_atomically(target, content); !written)
        return with_context(written.error(), install_context);
    // The installed file ends up 0755, not the mode the old one had.
    return make_executable(target);
}

}  // namespace

Result<UpdateInfo> read_update_info(std::string_view body) {
    // The reader would skip a byte-order mark; only white space may stand before the value.
    if (body.starts_with("\xEF\xBB\xBF"))
        return fail("syntax error while parsing value - a byte-order mark stands before the value; expected a JSON value");
    UpdateInfoHandler handler;
    // Both a refused event and a syntax error set handler.error through failed before sax_parse
    // returns false.
    if (!nlohmann::json::sax_parse(body, &handler)) return fail(handler.error);
    return std::move(handler.info);
}

std::string update_server_base_url() {
    std::lock_guard lock(server_mutex);
    return server_override.value_or(std::string(UPDATE_SERVER_BASE_URL));
}

void override_update_server_for_tests(std::optional<std::string> base_url) {
    std::lock_guard lock(server_mutex);
    server_override = std::move(base_url);
}

Result<UpdateInfo> check_for_update() {
    // The base, path and query values are joined as they are, with no escaping.
    std::string url = fmt::format("{}{}?version={}&platform={}", update_server_base_url(), UPDATE_CHECK_PATH,
                                  UPDATE_CLIENT_VERSION, UPDATE_CLIENT_PLATFORM);
    log().info("Checking for updates at: {}", url);
    // The answer limit caps how much of the body is read.
    auto client = platform::HttpClient::create(UPDATE_CHECK_TIMEOUT, UPDATE_ANSWER_LIMIT);
    if (!client) return std::unexpected(client.error());
    auto response = client->get(url);
    if (!response) return with_context(response.error(), "Failed to connect to update server");
    if (!response->status().is_success()) {
        // The body is quoted in the message when it reads as text, else left empty.
        std::string body = response->text().value_or("");
        return fail("Update check failed with status {}: {}", response->status().text(), body);
    }
    auto body = response->bytes();
    if (!body) return with_context(body.error(), "Failed to parse update response");
    auto info = read_update_info(*body);
    if (!info) return with_context(info.error(), "Failed to parse update response");
    log().info("Update check complete: current={}, latest={}, needs_update={}", info->current_version,
               info->latest_version, info->needs_update);
    return info;
}

void startup_update_check() {
    // Only a failure is logged, at info level; a successful answer is dropped here.
    if (auto info = check_for_update(); !info)
        logging::logger("tamsk").info("Update check failed: {}", info.error().message());
}

std::string update_download_url(std::string_view download_url) {
    if (download_url.starts_with("http")) return std::string(download_url);
    return update_server_base_url() + std::string(download_url);
}

std::filesystem::path update_temp_dir() {
    // Unset or empty falls back to /tmp.
    const char* v = std::getenv("TMPDIR");
    return v && *v ? std::filesystem::path(v) : std::filesystem::path("/tmp");
}

Result<> download_and_install(const UpdateInfo& info, const std::optional<std::filesystem::path>& running_executable) {
    log().info("Starting download of version {}", info.latest_version);
    // The file becomes the program the user runs next: it comes over an authenticated connection or not at all.
    std::string url = update_download_url(info.download_url);
    // Checked after resolution, so a relative address under an http base is refused too.
    if (!url.starts_with("https://")) return fail("Refusing to download the update over an insecure address: {}", url);

    // Nothing past the size the answer gave is read: a server that sends more, without end, would
    // otherwise fill the memory the open drawing lives in.
    auto client = platform::HttpClient::create(UPDATE_DOWNLOAD_TIMEOUT, info.asset_size);
    if (!client) return std::unexpected(client.error());
    auto response = client->get(url);
    if (!response) return with_context(response.error(), "Failed to download update");
    if (!response->status().is_success()) return fail("Download failed with status: {}", response->status().text());
    auto binary = response->bytes();
    // A short or overlong file is no program to run: stop before anything on disk changes.
    if (!binary && response->body_over_limit()) {
        log().warn("Downloaded size (more than {}) doesn't match expected size ({})", info.asset_size, info.asset_size);
        return fail("Downloaded size does not match the expected size");
    }
    if (!binary) return with_context(binary.error(), "Failed to read update binary");
    // The size must match exactly: with asset_size 1000, a body of 999 bytes is refused.
    if (binary->size() != info.asset_size) {
        log().warn("Downloaded size ({}) doesn't match expected size ({})", binary->size(), info.asset_size);
        return fail("Downloaded size does not match the expected size");
    }
    log().info("Downloaded {} bytes", binary->size());

    // Checked only after the download, but before anything is written.
    if (!running_executable)
        return with_context(Error("The running executable could not be found"), "Failed to get current executable path");

    // Replaced by a rename, so a link standing at that path is never followed.
    std::filesystem::path downloaded = update_temp_dir() / UPDATE_DOWNLOAD_NAME;
    if (auto written = platform::write_file_atomically(downloaded, *binary, nullptr, platform::AtLink::Replace); !written)
        return with_context(written.error(), "Failed to write new binary to temp location");
    // The permission error is returned without extra context.
    if (auto mode = make_executable(downloaded); !mode) return mode;
    log().info("New binary written to: {}", platform::display_path(downloaded));

    // The install writes the bytes it downloaded, not the temporary file, which others may reach.
    if (auto appimage = appimage_path()) {
        log().info("Running from AppImage: {}", *appimage);
        log().info("Will replace AppImage file directly");
        std::filesystem::path target(*appimage);
        // The backup name appends ".old" to the whole path, e.g. "Tamsk.AppImage" becomes
        // "Tamsk.AppImage.old".
        std::filesystem::path backup(*appimage + ".old");
        if (auto done = replace_with_backup(target, backup, *binary, "Failed to backup current AppImage",
                                            "Failed to install new AppImage");
            !done)
            return done;
        log().info("AppImage replaced. Backup saved to: {}", platform::display_path(backup));
    } else {
        // This backup name comes from backup_path_for, the same one cleanup_old_backup later looks
        // for.
        std::filesystem::path backup = backup_path_for(*running_executable);
        if (auto done = replace_with_backup(*running_executable, backup, *binary, "Failed to backup current executable",
                                            "Failed to install new executable");
            !done)
            return done;
        log().info("Binary replaced. Backup saved to: {}", platform::display_path(backup));
    }
    log().info("Update installed successfully!");
    return {};
}

std::filesystem::path backup_path_for(const std::filesystem::path& executable) {
    std::filesystem::path p = executable;
    // Replaces any existing extension, e.g. "tamsk" and "tamsk.bin" both give "tamsk.old"; a
    // program already named "tamsk.old" maps to itself.
    p.replace_extension("old");
    return p;
}

void cleanup_old_backup(const std::optional<std::filesystem::path>& executable) {
    if (!executable) return;
    std::filesystem::path backup = backup_path_for(*executable);
    struct stat st {};
    // lstat does not follow a link, so only a regular file at the backup path is removed; a
    // missing one is passed over silently.
    if (::lstat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // A program whose own name ends in ".old" is its own "backup".
    struct stat self {};
    // Compares device and inode with the running program; if /proc/self/exe cannot be read, the
    // unlink goes ahead.
    if (::stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino) return;
    if (::unlink(backup.c_str()) == 0) {
        log().info("Cleaned up old backup: {}", platform::display_path(backup));
    } else {
        // errno here is the one unlink set.
        log().warn("Failed to clean up old backup: {}", std::strerror(errno));
    }
}
