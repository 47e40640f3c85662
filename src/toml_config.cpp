#include "toml_config.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include "float_text.h"
#include "platform/console.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"

namespace toml_config {

std::optional<std::string> load_text(const std::filesystem::path& path, std::string_view what, bool* missing) {
    struct stat st {};
    const bool absent = ::stat(path.c_str(), &st) != 0;
    if (missing) *missing = absent;
    if (absent) return std::nullopt;
    // A pipe or a device in the file's place must not hold up the start.
    Result<std::string> text = platform::read_whole_file(path);
    if (text && !platform::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
    if (!text) {
        platform::print_line(stderr, "Failed to read {} config: {}", what, text.error().message());
        return std::nullopt;
    }
    return std::move(*text);
}

void report_parse_failure(std::string_view what, const Error& error) {
    platform::print_line(stderr, "Failed to parse {} config: {}", what, error.message());
}

namespace {

// Where a character that is not ASCII may stand for the TOML library to read it safely. toml++ 3.3
// misjudges some of them (U+00A1 to U+0499 among others) wherever it looks for white space, and
// reaches a branch it declares unreachable; there it also drops U+00A0 and U+3000 as if they were
// blanks. Valid TOML has such characters only inside strings and comments, where it does not look,
// except as the first character after a multi-line string's line-ending backslash: there the gate
// hands the library the character as its escape, which means the same and ends the library's trim
// on plain ASCII. Text with one anywhere else is no valid TOML and is refused before the library
// sees it. A value that is not a string, array or table (a number, a date, a word) is read up to the
// next blank, line break or one of ] } , # whatever it holds, quotes included; elsewhere a quote
// opens a string only where a key or a value may begin.
class ReaderGate {
public:
    // The text for the library, or a message with the position of the first character it must not
    // see. Without a line-ending backslash before such a character, the text is `text` itself.
    Result<std::string_view> pass(std::string_view text) {
        std::size_t line = 1, line_start = 0, copied = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (static_cast<unsigned char>(c) >= 0x80 && !allowed()) {
                // Columns count characters, as the library's own messages do.
                std::size_t column = 1;
                for (std::size_t k = line_start; k < i; ++k) column += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
                if (!(trimming_ && trimmed_lines_)) return fail("unexpected non-ASCII character at line {} column {}", line, column);
                // The trim ends at this character: from here on the library reads the rest of the string.
                const platform::Utf8Step character = platform::decode_utf8(text, i);
                const std::size_t length = character.length;
                rewritten_.append(text.substr(copied, i - copied));
                const std::size_t escape = append_escape(character.code_point);
                shifts_.push_back({line, column + shifted(line), escape - 1});
                copied = i + length;
                i += length - 1;
                trimming_ = false;
                trimmed_lines_ = false;
                continue;
            }
            step(text, i);  // moves past a whole run of quotes, never past a line break
            if (c == '\n') ++line, line_start = i + 1;
        }
        if (shifts_.empty()) return text;
        rewritten_.append(text.substr(copied));
        return std::string_view(rewritten_);
    }

    // A column the library gives for the text `pass` handed it, as a column of the text the user wrote.
    std::size_t original_column(std::size_t line, std::size_t column) const {
        std::size_t extra = 0;
        for (const Shift& s : shifts_) extra += s.line == line && s.column < column ? s.extra : 0;
        return column - extra;
    }

private:
    enum class State { Outside, Comment, Basic, Literal, MultiBasic, MultiLiteral };

    // Where the handed text is longer than the user's: from `column` of `line` (counted in the
    // handed text) on, by `extra` characters.
    struct Shift {
        std::size_t line, column, extra;
    };

    bool allowed() const { return state_ != State::Outside && !escaped_ && !trimming_; }

    // The characters the shifts on `line` added; each one so far stands to the left of the reading.
    std::size_t shifted(std::size_t line) const {
        std::size_t extra = 0;
        for (const Shift& s : shifts_) extra += s.line == line ? s.extra : 0;
        return extra;
    }

    // The character as \uXXXX, or \UXXXXXXXX beyond the first plane; gives the escape's length.
    std::size_t append_escape(char32_t code) {
        const std::string escape = code > 0xFFFF ? fmt::format("\\U{:08X}", static_cast<std::uint32_t>(code))
                                                 : fmt::format("\\u{:04X}", static_cast<std::uint32_t>(code));
        rewritten_ += escape;
        return escape.size();
    }

    static std::size_t run_of(std::string_view text, std::size_t i, char quote) {
        std::size_t n = 0;
        while (i + n < text.size() && text[i + n] == quote) ++n;
        return n;
    }

    // Moves past text[i], and past the rest of a run of quotes that opens or closes a string.
    void step(std::string_view text, std::size_t& i) {
        const char c = text[i];
        switch (state_) {
            case State::Outside:
                if (bare_value_ && !ends_bare_value(c)) break;
                bare_value_ = false;
                if (c == '#') {
                    state_ = State::Comment;
                } else if (c == '"' || c == '\'') {
                    if (may_begin_key_or_value()) open(text, i, c);
                } else if (c == '[') {
                    // A table header at the start of a line, or the second bracket of [[...]].
                    const bool header = (before_ == '\n' && brackets_.empty()) ||
                                        (before_ == '[' && !brackets_.empty() && brackets_.back() == 'h');
                    brackets_.push_back(header ? 'h' : '[');
                } else if (c == '{') {
                    brackets_.push_back('{');
                } else if (c == ']' || c == '}') {
                    if (!brackets_.empty()) brackets_.pop_back();
                } else if (!ends_bare_value(c) && may_begin_value()) {
                    bare_value_ = true;
                }
                if (c != ' ' && c != '\t') before_ = c;
                break;
            case State::Comment:
                if (c == '\n') end_at_line_break();
                break;
            case State::Basic:
            case State::MultiBasic: {
                const bool multi = state_ == State::MultiBasic;
                if (escaped_) {
                    escaped_ = false;
                    // A line-ending backslash: white space and line breaks up to the next text are dropped.
                    if (multi && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) trimming_ = true;
                    trimmed_lines_ = multi && c == '\n';
                } else if (trimming_ && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
                    trimmed_lines_ = trimmed_lines_ || c == '\n';
                } else if (trimming_) {
                    trimming_ = false;
                    trimmed_lines_ = false;
                    step(text, i);
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    close(text, i, c, multi);
                } else if (c == '\n' && !multi) {
                    end_at_line_break();
                }
                break;
            }
            case State::Literal:
            case State::MultiLiteral: {
                const bool multi = state_ == State::MultiLiteral;
                if (c == '\'') close(text, i, c, multi);
                else if (c == '\n' && !multi) end_at_line_break();
                break;
            }
        }
    }

    // A comment or a one-line string ends at a line break, where a key may begin.
    void end_at_line_break() {
        state_ = State::Outside;
        before_ = '\n';
    }

    static bool ends_bare_value(char c) {
        return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' || c == '#';
    }

    // After = , or where an array holds values: after its [ or a comma, or at the start of a line.
    bool may_begin_value() const {
        const bool in_array = !brackets_.empty() && brackets_.back() == '[';
        return before_ == '=' || (in_array && (before_ == '[' || before_ == ',' || before_ == '\n'));
    }

    // After a line break or one of = [ { , . with only blanks between.
    bool may_begin_key_or_value() const {
        return before_ == '\n' || before_ == '=' || before_ == '[' || before_ == '{' || before_ == ',' ||
               before_ == '.';
    }

    void open(std::string_view text, std::size_t& i, char quote) {
        const std::size_t n = run_of(text, i, quote);
        const bool basic = quote == '"';
        if (n >= 3) {
            state_ = basic ? State::MultiBasic : State::MultiLiteral;
            i += 2;
        } else if (n == 2) {
            i += 1;  // an empty string
        } else {
            state_ = basic ? State::Basic : State::Literal;
        }
    }

    // A multi-line string closes at a run of three to five quotes (up to two belong to its text).
    void close(std::string_view text, std::size_t& i, char quote, bool multi) {
        if (!multi) {
            state_ = State::Outside;
            return;
        }
        const std::size_t n = run_of(text, i, quote);
        if (n < 3) {
            i += n - 1;
            return;
        }
        i += std::min<std::size_t>(n, 5) - 1;
        state_ = State::Outside;
    }

    State state_ = State::Outside;
    char before_ = '\n';    // the last character outside strings and comments that is not a blank
    bool bare_value_ = false;  // inside a value that is not a string, array or table
    std::vector<char> brackets_;  // open '[' arrays, 'h' table-header brackets and '{' tables
    bool escaped_ = false;   // the character before was a backslash in a basic string
    bool trimming_ = false;  // after a line-ending backslash, before the next text
    bool trimmed_lines_ = false;  // that trim has met a line break, so the backslash did end a line
    std::string rewritten_;       // the handed text, once it differs from the user's
    std::vector<Shift> shifts_;
};

}  // namespace

Result<toml::table> parse(std::string_view text) {
    if (!platform::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    // Some editors begin a file with a byte-order mark; TOML allows it, and it stands for nothing.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    ReaderGate gate;
    auto handed = gate.pass(text);
    if (!handed) return std::unexpected(handed.error());
    try {
        return toml::parse(*handed);
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        return fail("{} at line {} column {}", e.description(), at.line, gate.original_column(at.line, at.column));
    }
}

std::string_view type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a float";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

std::string key(std::string_view name) {
    bool bare = !name.empty();
    for (char c : name) {
        bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        bare = bare && (word || c == '_' || c == '-');
    }
    return bare ? std::string(name) : string_value(name);
}

std::string string_value(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{:04X}", static_cast<int>(c));
                else
                    out += c;
        }
    }
    out += '"';
    return out;
}

std::string float_value(double v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return float_text::plain(v);
}

}  // namespace toml_config
