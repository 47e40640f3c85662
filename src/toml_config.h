#pragma once
// The small TOML files beside the executable: reading them whole, and the pieces of the
// `key = value` lines we write ourselves so the files look exactly as we want.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "error.h"

namespace toml_config {

// The document's top-level table, or the reader's message with the line and column.
Result<toml::table> parse(std::string_view text);

// The start-up load of one file, `what` naming it in the messages ("settings"): nothing when the
// file's metadata cannot be read (missing, or any other failure of that query), silently, with
// `missing` set; nothing when it cannot be read as UTF-8 text or parsed, with one line on standard
// error, "Failed to read {what} config: {}" or "Failed to parse {what} config: {}"; else the record.
template <typename Record>
std::optional<Record> load(const std::filesystem::path& path, std::string_view what,
                           Result<Record> (*parse_record)(std::string_view), bool* missing = nullptr);

// The whole file as text to parse, or nothing as `load` says.
std::optional<std::string> load_text(const std::filesystem::path& path, std::string_view what, bool* missing);
// The line on standard error for a text the reader refused.
void report_parse_failure(std::string_view what, const Error& error);

template <typename Record>
std::optional<Record> load(const std::filesystem::path& path, std::string_view what,
                           Result<Record> (*parse_record)(std::string_view), bool* missing) {
    auto text = load_text(path, what, missing);
    if (!text) return std::nullopt;
    auto record = parse_record(*text);
    if (!record) {
        report_parse_failure(what, record.error());
        return std::nullopt;
    }
    return std::move(*record);
}

// "a string", "an integer", ... for messages about values of the wrong type.
std::string_view type_name(const toml::node& node);

// A bare key when the name allows one, else a quoted key.
std::string key(std::string_view name);
// A basic string with the escapes TOML requires.
std::string string_value(std::string_view text);
// The shortest digits that read back as the same double, without an exponent and with ".0" for
// whole numbers; nan, inf and -inf as TOML spells them.
std::string float_value(double v);

}  // namespace toml_config
