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

// Nothing when the file's metadata cannot be read (missing, or any other failure of that query);
// otherwise the whole file as UTF-8 text, or the operating system's reason it could not be read.
std::optional<Result<std::string>> read_text(const std::filesystem::path& path);

// The document's top-level table, or the reader's message with the line and column.
Result<toml::table> parse(std::string_view text);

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
