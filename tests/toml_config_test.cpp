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

// Valid files that the reader gate once refused, as the public TOML test suite has them: a
// byte-order mark before the text, and a character beyond ASCII right after a multi-line string's
// line-ending backslash, where toml++ 3.3 alone would misread it.
TEST(TomlConfigParse, ValidFilesWithAByteOrderMarkOrAWideCharacterAfterALineEndingBackslash) {
    struct Case {
        std::string_view text;
        const char* key;
        std::string_view value;
    } cases[] = {
        {"\xEF\xBB\xBFtitle = \"plain\"\n", "title", "plain"},
        {"\xEF\xBB\xBF# a comment first\r\nkey = 'value'\r\n", "key", "value"},
        {"\xEF\xBB\xBF", nullptr, ""},
        {"s3 = \"\"\"\\\n\u00a7\"\"\"\n", "s3", "\u00a7"},
        {"s4 = \"\"\"\n\u00a7\"\"\"\n", "s4", "\u00a7"},
        {"s5 = \"\"\"\u00a7\"\"\"\n", "s5", "\u00a7"},
        {"s6 = '''\n\u00a7'''\n", "s6", "\u00a7"},
        {"note = \"\"\"\\\n    \u00c4nderung vom Montag\"\"\"\n", "note", "\u00c4nderung vom Montag"},
        {"a = \"\"\"x\\  \r\n\r\n\t\u0416\"\"\"\n", "a", "x\u0416"},
        // Not blanks to TOML: they stay in the text.
        {"a = \"\"\"\\\n  \u00a0b\"\"\"\n", "a", "\u00a0b"},
        {"a = \"\"\"\\\n\u3000b\u00e9\"\"\"\n", "a", "\u3000b\u00e9"},
        {"a = \"\"\"\\\n\U0001F600\"\"\" # \u00e9\n", "a", "\U0001F600"},
        {"a = \"\"\"\\\n\u2d8e\"\"\"\nb = \"\"\"\\\n\ufafe\"\"\"\n", "b", "\ufafe"},
    };
    for (const Case& c : cases) {
        auto table = toml_config::parse(c.text);
        ASSERT_TRUE(table.has_value()) << c.text << ": " << table.error().message();
        if (c.key) EXPECT_EQ(table->at_path(c.key).value_or(std::string("missing")), c.value) << c.text;
    }
    // The reader's positions stay those of the text as written.
    auto bad = toml_config::parse("a = \"\"\"\\\n\u00e9\"\"\" x\n");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().message().ends_with(" at line 2 column 6")) << bad.error().message();
    auto marked = toml_config::parse("\xEF\xBB\xBF" "a = 1 x\n");
    ASSERT_FALSE(marked.has_value());
    EXPECT_TRUE(marked.error().message().ends_with(" at line 1 column 7")) << marked.error().message();
    // A backslash with a blank and then text on the same line ends no line: no valid TOML.
    EXPECT_FALSE(toml_config::parse("a = \"\"\"\\ \u00e9\"\"\"\n").has_value());
}

}  // namespace
