// The fast document reader against the reporting one: on random documents in every form the format
// allows, and on the same documents broken at random, the fast reader only ever takes what the
// reporting one accepts, and then gives the very same document.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"

namespace {

// Writes random document texts: object and array forms, keys in any order, optional fields left
// out, unknown keys, brush objects, escapes and numbers in many spellings.
class DocumentTextGenerator {
public:
    // With `unusual`, numbers also take the spellings the fast reader declines (negative zero,
    // values halfway between two floats once rounded to a double, integers beyond 64 bits, ...).
    DocumentTextGenerator(unsigned seed, bool unusual) : rng_(seed), unusual_(unusual) {}

    // out_ is cleared on each call, while rng_ runs on across calls, so one generator writes a
    // stream of different documents.
    std::string document() {
        out_.clear();
        // One time in four the positional array form. Fields there go in a fixed order and
        // trailing ones may be left out, so arrays of one, two or three fields must all read.
        if (chance(4)) {
            out_ += '[';
            string(pick_version());
            int n = pick(0, 2);
            if (n >= 1) sep(), layers();
            if (n >= 2) sep(), strokes();
            out_ += ']';
        } else {
            // The object form: the version is always present, layers half the time and legacy
            // strokes one time in three, so some documents have neither.
            object({{"version", [&] { string(pick_version()); }, true},
                    {"layers", [&] { layers(); }, chance(2)},
                    {"strokes", [&] { strokes(); }, chance(3)}});
        }
        return out_;
    }

private:
    // A key, a writer that appends its value to out_, and whether to write it at all. Absent
    // members are shuffled along with the rest and then skipped.
    struct Member {
        const char* key;
        std::function<void()> value;
        bool present;
    };

    // Both bounds inclusive.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // True with a chance of one in one_in.
    bool chance(int one_in) { return pick(1, one_in) == 1; }
    void ws() {
        // The empty string is three of the seven entries, so most gaps get no whitespace.
        static const char* spaces[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
        out_ += spaces[pick(0, 6)];
    }
    void sep() {
        ws();
        out_ += ',';
        ws();
    }
    // The text goes between the quotes unchanged, so callers pass escapes already written, as the
    // names in pick_name are.
    void string(const std::string& escaped) { out_ += '"' + escaped + '"'; }

    // Members in random order, unknown ones mixed in.
    void object(std::vector<Member> members) {
        if (chance(3)) members.push_back({"extra", [&] { any_value(2); }, true});
        // A null under a key that differs from "version" only in case. If keys were matched
        // without case it would be read as a version of the wrong type.
        if (chance(8)) members.push_back({"Version", [&] { out_ += "null"; }, true});  // keys are case-sensitive
        // The shuffle draws from rng_, so key order is reproducible for each seed.
        std::shuffle(members.begin(), members.end(), rng_);
        out_ += '{';
        ws();
        bool first = true;
        for (const Member& m : members) {
            if (!m.present) continue;
            if (!first) sep();
            first = false;
            string(m.key);
            ws();
            out_ += ':';
            ws();
            m.value();
        }
        ws();
        out_ += '}';
    }

    // Writes between lo and hi elements, both inclusive, with no whitespace inside the brackets at
    // either end.
    template <typename F>
    void list(int lo, int hi, F element) {
        out_ += '[';
        int n = pick(lo, hi);
        for (int i = 0; i < n; ++i) {
            if (i) sep();
            element();
        }
        out_ += ']';
    }

    void layers() { list(0, 3, [&] { layer(); }); }
    void strokes() { list(0, 3, [&] { stroke(); }); }

    // The array form writes all four fields in their fixed order; a Layer array shorter than four
    // is an error. The object form leaves out visible half the time.
    void layer() {
        if (chance(4)) {
            out_ += '[';
            id();
            sep();
            string(pick_name());
            sep();
            out_ += chance(2) ? "true" : "false";
            sep();
            strokes();
            out_ += ']';
            return;
        }
        object({{"id", [&] { id(); }, true},
                {"name", [&] { string(pick_name()); }, true},
                {"visible", [&] { out_ += chance(2) ? "true" : "false"; }, chance(2)},
                {"strokes", [&] { strokes(); }, true}});
    }

    void stroke() {
        // Color is always exactly four numbers, because other lengths are errors.
        auto color = [&] { list(4, 4, [&] { number(); }); };
        auto points = [&] { list(0, 4, [&] { point(); }); };
        // Array form: color, width and points, with the brush as an optional fourth element.
        if (chance(4)) {
            out_ += '[';
            color();
            sep();
            number();
            sep();
            points();
            if (chance(2)) sep(), brush();
            out_ += ']';
            return;
        }
        object({{"color", color, true},
                {"width", [&] { number(); }, true},
                {"points", points, true},
                {"brush_type", [&] { brush(); }, chance(2)}});
    }

    // A point as [x, y] or as an object with x and y in either order.
    void point() {
        if (chance(3)) {
            out_ += '[';
            number();
            sep();
            number();
            out_ += ']';
            return;
        }
        object({{"x", [&] { number(); }, true}, {"y", [&] { number(); }, true}});
    }

    // A brush as a plain name or as a map with one key and a null value, the two forms the readers
    // take for a variant.
    void brush() {
        static const char* names[] = {"Circle", "Square", "Triangle"};
        const char* name = names[pick(0, 2)];
        if (chance(4)) {
            out_ += "{\"" + std::string(name) + "\": null}";
        } else {
            string(name);
        }
    }

    void id() {
        // Ids up to the unsigned 64-bit maximum, so the readers must agree on integers too large
        // for a double or a signed 64-bit value.
        static const char* ids[] = {"0", "3", "7", "42", "9007199254740993", "18446744073709551615", "9223372036854775808"};
        out_ += ids[pick(0, 6)];
    }

    void number() {
        static const char* ordinary[] = {"0", "1", "-1", "0.5", "12.75", "-4.0", "0.1", "2e1", "1E-3", "-3.5e+2",
                                         "0.30000001192092896", "1e-40", "3.4028235e38", "16777217", "100", "0.0"};
        static const char* unusual[] = {"-0", "-0.0", "16777217.0", "16777217.000000001", "1e39", "-1e39", "1e-50",
                                        "123456789012345678901234567890", "-9223372036854775809",
                                        "3.40282356779733661637539395458142568448e38", "1.00000005960464477539062500",
                                        "1e400", "-1e400", "1e-400", "-2.5E+99999999999999999999", "0.000001e315"};
        // With unusual spellings on, one number in five is taken from that list.
        if (unusual_ && chance(5)) {
            out_ += unusual[pick(0, static_cast<int>(std::size(unusual)) - 1)];
            return;
        }
        // A decimal with an integer part from -20000 to 20000 and up to nine fraction digits,
        // sometimes with an exponent from -30 to 30.
        if (chance(3)) {
            // A random decimal of many digits.
            out_ += std::to_string(pick(-20000, 20000)) + "." + std::to_string(pick(0, 999999999));
            if (chance(3)) out_ += "e" + std::to_string(pick(-30, 30));
            return;
        }
        out_ += ordinary[pick(0, 15)];
    }

    // depth bounds the nesting. At 0 only cases 0 to 4 can be drawn, which nest nothing further;
    // the object form's extra key starts at 2.
    void any_value(int depth) {
        switch (depth > 0 ? pick(0, 6) : pick(0, 4)) {
            case 0: out_ += "null"; break;
            case 1: out_ += "true"; break;
            case 2: number(); break;
            case 3: string(pick_name()); break;
            case 4: out_ += "{\"a\":1,\"a\":2}"; break;  // duplicates outside the records are no error
            case 5: list(0, 3, [&] { any_value(depth - 1); }); break;
            default: object({{"k", [&] { any_value(depth - 1); }, true}, {"x", [&] { any_value(depth - 1); }, true}});
        }
    }

    // Both versions are written, since the readers do not check the version.
    std::string pick_version() { return chance(3) ? "1.0" : "2.0"; }
    std::string pick_name() {
        // Names already in JSON escapes: quote and backslash, control escapes, an escaped NUL, a
        // surrogate pair, raw non-ASCII bytes, an escaped slash, and the empty name.
        static const char* names[] = {"Layer 1", "", "Ink \\u2713", "a\\\"b\\\\c", "tab\\tnew\\nline", "\\u0000",
                                      "\\ud83d\\ude00", "\xc3\xa9t\xc3\xa9", "\\/"};
        return names[pick(0, 8)];
    }

    std::mt19937 rng_;
    bool unusual_;
    // Every writer appends here, not to a returned string, so nested values land in order.
    std::string out_;
};

// Breaks a text at random: cut pieces, doubled pieces, stray tokens and bytes.
std::string mutate(std::string text, std::mt19937& rng) {
    // Fragments that break a text or nearly keep it valid: stray punctuation, keys that repeat a
    // field, a brush name not in the list, a visible field of the wrong type, a lone surrogate
    // escape, bad number spellings and stray bytes.
    static const char* tokens[] = {",", "]", "}", "[", "{", ":", "null", "\"x\"", "1e400", "-", "0", "\"id\":1,",
                                   "\"version\":\"2.0\",", "\"brush_type\":\"Star\",", "\"visible\":1,", "\\", "\"",
                                   " ", "\x01", "\xff", "\xc3", "\xef\xbb\xbf", "\\ud800", "01", "1.", ".5", "tru",
                                   "\"x\":1,", "[1,2],", "{\"Square\":null,\"Circle\":null}"};
    // One to three edits. The loop stops once the text is empty, since a position cannot be drawn
    // from an empty string.
    int edits = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
        std::size_t len = std::uniform_int_distribution<std::size_t>(1, 6)(rng);
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            // erase and substr stop at the end of the string when len runs past it.
            case 0: text.erase(at, len); break;
            case 1: text.insert(at, text.substr(at, len)); break;
            case 2: text.insert(at, tokens[std::uniform_int_distribution<std::size_t>(0, std::size(tokens) - 1)(rng)]); break;
            // Overwrites one byte with any value from 0 to 255.
            default: text[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng)); break;
        }
    }
    return text;
}

// The same document to the last bit: == tells infinities from the largest float, the written text
// tells the zeros apart.
void expect_same(const Document& fast, const Document& reporting, const std::string& text) {
    EXPECT_EQ(fast.version, reporting.version) << text;
    EXPECT_EQ(fast.layers, reporting.layers) << text;
    EXPECT_EQ(fast.strokes, reporting.strokes) << text;
    // Comparing the written texts too tells -0.0 from 0.0, which == takes as equal.
    EXPECT_EQ(document_text(fast.layers), document_text(reporting.layers)) << text;
    // Top-level legacy strokes are wrapped in an unnamed layer, so document_text can write them
    // for the same bitwise comparison.
    Layer fast_legacy{0, "", true, fast.strokes}, reporting_legacy{0, "", true, reporting.strokes};
    EXPECT_EQ(document_text({&fast_legacy, 1}), document_text({&reporting_legacy, 1})) << text;
}

// The fast reader may decline any text. Whenever it accepts one, the reporting reader must accept
// it too and give the same document.
void check_agreement(const std::string& text) {
    auto reporting = parse_document_reporting(text);
    auto fast = parse_document_fast(text);
    if (fast) {
        ASSERT_TRUE(reporting) << "the fast reader took what the reporting one rejects: " << text << "\n"
                               << reporting.error().message();
        expect_same(*fast, *reporting, text);
    }
    // parse_document must accept exactly what the reporting reader accepts and, on failure, give
    // its message word for word.
    auto chosen = parse_document(text);
    ASSERT_EQ(static_cast<bool>(chosen), static_cast<bool>(reporting)) << text;
    if (!chosen) {
        EXPECT_EQ(chosen.error().message(), reporting.error().message()) << text;
    }
}

// Seed 1 with only ordinary numbers. Here the fast reader must accept all 3000 documents, not just
// agree.
TEST(DocumentReaders, TheFastReaderTakesOrdinaryDocumentsAndAgreesWithTheReportingOne) {
    DocumentTextGenerator generate(1, false);
    for (int i = 0; i < 3000; ++i) {
        std::string text = generate.document();
        auto fast = parse_document_fast(text);
        ASSERT_TRUE(fast) << text;
        auto reporting = parse_document_reporting(text);
        ASSERT_TRUE(reporting) << text << "\n" << reporting.error().message();
        expect_same(*fast, *reporting, text);
    }
}

// Seed 2 with unusual numbers, and a separate rng for mutations. Each document is checked as
// written and once broken.
TEST(DocumentReaders, BothReadersAcceptTheSameMutatedDocumentsAndGiveTheSameLayers) {
    DocumentTextGenerator generate(2, true);
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i) {
        std::string text = generate.document();
        check_agreement(text);
        check_agreement(mutate(text, rng));
        // An ASSERT inside check_agreement ends only that call, so the loop stops here at the
        // first fatal failure.
        if (HasFatalFailure()) return;
    }
}

// Numbers where a double in between would round differently, or where the spellings of zero differ.
TEST(DocumentReaders, NumbersReadAsTheNearestFloatOfTheirText) {
    struct Case {
        const char* number;
        float expected;
        bool negative;
    };
    // "-0" reads as integer zero, with no sign, while "-0.0" keeps its sign. Values below the
    // float range become 0 and values above it become infinity, beyond the double range too.
    for (Case c : {Case{"16777217", 16777216.0f, false},
                   {"16777217.0", 16777216.0f, false},              // halfway: ties to even
                   {"16777217.000000001", 16777218.0f, false},      // just above halfway, below it as a double
                   {"1.00000005960464477539062500", 1.0f, false},   // halfway between 1 and the next float
                   {"1.000000059604644775390625001", 1.00000012f, false},
                   {"-0", 0.0f, false},
                   {"-0.0", -0.0f, true},
                   {"1e39", INFINITY, false},
                   {"1e-50", 0.0f, false},
                   // Beyond the double range too.
                   {"1e400", INFINITY, false},
                   {"-1e400", -INFINITY, true},
                   {"1e-400", 0.0f, false},
                   {"-1e-400", -0.0f, true},
                   {"0.0001e312", INFINITY, false},
                   {"1000e-1000", 0.0f, false},
                   {"1e99999999999999999999999", INFINITY, false}}) {
        // The number stands as the width of an array-form stroke under the legacy strokes key.
        std::string text = std::string(R"({"version":"2.0","strokes":[[[0,0,0,1],)") + c.number + ",[]]]}";
        auto doc = parse_document(text);
        ASSERT_TRUE(doc) << text << "\n" << doc.error().message();
        float width = doc->strokes.at(0).width;
        EXPECT_EQ(width, c.expected) << c.number;
        // signbit is checked because == cannot tell -0.0 from 0.0.
        EXPECT_EQ(std::signbit(width), c.negative) << c.number;
        // Each case also goes through both readers, so the fast one may not round it differently.
        check_agreement(text);
    }
}

}  // namespace

// A number beyond the double range reads as infinite wherever it stands, also under a key the
// reader ignores; where it is the wrong type, the message shows it as the file has it.
TEST(DocumentReaders, NumbersBeyondTheDoubleRangeReadAsInfinite) {
    // A 1 followed by 400 zeros: an integer literal beyond the double range.
    const std::string huge = "1" + std::string(400, '0');
    // Out-of-range numbers stand in an ignored key, in the color, in the width, in a point (once
    // as an integer) and under an unknown stroke key. The 1e-400 reads as 0.
    const std::string text = R"({"version":"2.0","extra":[1e400,{"deep":-1e400}],"layers":[{"id":0,"name":"L","strokes":[)"
                             R"({"color":[1e400,0,0,1],"width":1e400,"points":[{"x":)" + huge +
                             R"(,"y":-1e400},[1e-400,2]],"unknown":1e400}]}]})";
    auto expect_infinities = [](const Document& read) {
        ASSERT_EQ(read.layers.size(), 1u);
        const Stroke& stroke = read.layers[0].strokes.at(0);
        EXPECT_EQ(stroke.width, INFINITY);
        EXPECT_EQ(stroke.color[0], INFINITY);
        EXPECT_EQ(stroke.points[0].x, INFINITY);
        EXPECT_EQ(stroke.points[0].y, -INFINITY);
        EXPECT_EQ(stroke.points[1].x, 0.0f);
    };
    auto fast = parse_document_fast(text);
    ASSERT_TRUE(fast) << "the fast reader takes it too";
    expect_infinities(*fast);
    auto reporting = parse_document_reporting(text);
    ASSERT_TRUE(reporting) << reporting.error().message();
    expect_infinities(*reporting);
    check_agreement(text);

    struct Case {
        const char* text;
        const char* message;
    };
    // Where a string or a u64 is expected, the message quotes the literal as written, such as
    // `-1e400`. The column is that of its last character: in {"version":1e400} the number ends at
    // column 16.
    for (Case c : {Case{R"({"version":1e400})", "invalid type: floating point `1e400`, expected a string at line 1 column 16"},
                   {R"({"version":"2.0","layers":[{"id":-1e400}]})",
                    "invalid type: floating point `-1e400`, expected u64 at line 1 column 39"},
                   // Refused where the reader would refuse any number: the message is the same.
                   {R"({"version":"2.0","x":[1e400 2]})",
                    "syntax error while parsing array - unexpected number literal; expected ']' at line 1 column 29"},
                   {R"({"version":"2.0","x":{1e400:0}})",
                    "syntax error while parsing object key - unexpected number literal; expected string literal at line 1 column 27"}}) {
        auto read = parse_document(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message(), c.message) << c.text;
        check_agreement(c.text);
    }
}
