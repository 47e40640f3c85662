#include <string_view>

#include <gtest/gtest.h>

#include "toml_config.h"

namespace {

using namespace std::literals;

// Characters beyond ASCII reach the TOML library only inside strings and comments, where it reads
// them safely; anywhere else the text is refused with the character's position.
TEST(TomlConfigParse, NonAsciiTextReachesTheLibraryOnlyInsideStringsAndComments) {
    struct Case {
        std::string_view text;
        const char* refusal;  // nullptr: read as TOML
    } cases[] = {
        {"a = \"caf\u00e9\"\n", nullptr},
        {"a = 'caf\u00e9'\n", nullptr},
        {"# caf\u00e9\na = 1\n", nullptr},
        {"\"caf\u00e9\" = 1\n", nullptr},
        {"a = \"\"\"\n\u00e9\"\"\"\n", nullptr},
        {"a = '''\u00e9''''\n", nullptr},
        {"a = \"\"\"x\\\n  y \u00e9\"\"\"\n", nullptr},
        {"a = \"\"\"x\"\"\"\"\" # \u00e9\n", nullptr},
        {"a = [1, \"\u00e9\", [\"\u00e9\"]]\nb = [\n  \"\u00e9\"]\n[t . \"\u00e9\"]\nc = { \"\u00e9\" = 1, d=\"\u00e9\" }\n"
         "[[e.\"\u00e9\"]]\nf.\"\u00e9\" = 1\n", nullptr},
        {"\xcc\xbb= [[\n", "unexpected non-ASCII character at line 1 column 1"},
        // The library reads a quote after a bare value as part of it and looks on past it.
        {"a = 1\"\u00e9\"\n", "unexpected non-ASCII character at line 1 column 7"},
        {"a = 1\0\"\xcc\xbb\"\n"sv, "unexpected non-ASCII character at line 1 column 8"},
        {"a=9=\"\u00e9\"\n", "unexpected non-ASCII character at line 1 column 6"},
        {"a = [\n  1.\"\u00e9\"]\n", "unexpected non-ASCII character at line 2 column 6"},
        {"a = {b = 2\"\u00e9\"}\n", "unexpected non-ASCII character at line 1 column 12"},
        {"a = 1 \u00e9\n", "unexpected non-ASCII character at line 1 column 7"},
        {"a = \"x\"\u00e9\n", "unexpected non-ASCII character at line 1 column 8"},
        {"a = \"\"\"x\"\"\"\" \u00e9\n", "unexpected non-ASCII character at line 1 column 14"},
        {"a = \"\\\u00e9\"\n", "unexpected non-ASCII character at line 1 column 7"},
        {"a = \"\"\"\\\n  \u00e9\"\"\"\n", "unexpected non-ASCII character at line 2 column 3"},
        {"a = \"\u00e9\"\n\u0416 = 2\n", "unexpected non-ASCII character at line 2 column 1"},
        {"a = \"\xff\"\n", "stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        auto table = toml_config::parse(c.text);
        if (!c.refusal) {
            EXPECT_TRUE(table.has_value()) << c.text << ": " << (table ? "" : table.error().message());
        } else {
            ASSERT_FALSE(table.has_value()) << c.text;
            EXPECT_EQ(table.error().message(), c.refusal) << c.text;
        }
    }
}

}  // namespace
