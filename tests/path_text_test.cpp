// Text from bytes: the one strict UTF-8 check and the lossy form that paths take in messages.
#include <gtest/gtest.h>

#include "platform/path_text.h"

namespace {

TEST(Utf8Text, EachMaximalInvalidSequenceBecomesOneReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes, lossy;
    } cases[] = {
        {"plain /path \u00e9\u65e5\U0001f600", "plain /path \u00e9\u65e5\U0001f600"},
        {"a\xffz", "a" + r + "z"},
        {"\xe2\x82", r},                  // a three-byte sequence cut short
        {"\xf0\x9f\x98z", r + "z"},       // a four-byte one
        {"\xc0\xaf", r + r},              // overlong: C0 starts nothing
        {"\xe0\x80\xaf", r + r + r},      // overlong three-byte form
        {"\xed\xa0\x80", r + r + r},      // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\x80\x80", r + r},              // lone continuation bytes
        {"\xe2\x82\xe2\x82\xac", r + "\u20ac"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::lossy_utf8(c.bytes), c.lossy) << c.bytes;
        EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.bytes == c.lossy) << c.bytes;
    }
}

}  // namespace
