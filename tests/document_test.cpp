// The document text: its written layout, its numbers, the forms it accepts and its error messages.
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "document.h"
#include "json_writer.h"
#include "stroke_support.h"
#include "test_support.h"

namespace {

// Writes one float into a fresh string the way the document writer does.
std::string float_text(float f) {
    std::string out;
    json_writer::append_float(out, f);
    return out;
}

TEST(DocumentText, GoldenLayout) {
    std::vector<Layer> layers{
        {0, "Layer 1", true, {test::drawn_stroke({{1, 2}, {3.5f, -4}}, 12.75f, BrushType::Triangle, {0, 0.5f, 1, 1})}},
        {5, "Say \"hi\"\\\n\x01é", false, {}},
    };
    EXPECT_EQ(document_text(layers),
              R"({
  "version": "2.0",
  "layers": [
    {
      "id": 0,
      "name": "Layer 1",
      "visible": true,
      "strokes": [
        {
          "color": [
            0.0,
            0.5,
            1.0,
            1.0
          ],
          "width": 12.75,
          "points": [
            {
              "x": 1.0,
              "y": 2.0
            },
            {
              "x": 3.5,
              "y": -4.0
            }
          ],
          "brush_type": "Triangle"
        }
      ]
    },
    {
      "id": 5,
      "name": "Say \"hi\"\\\n\u0001é",
      "visible": false,
      "strokes": []
    }
  ]
})");
    // No layers still writes the version and an empty layers array on one line. The writer emits
    // no top-level strokes key.
    EXPECT_EQ(document_text({}), "{\n  \"version\": \"2.0\",\n  \"layers\": []\n}");

    // A stroke without points, and an id beyond 2^53.
    std::vector<Layer> edge{{18446744073709551615ull, "x", true, {Stroke({1, 1, 1, 1}, 2, BrushType::Circle)}}};
    std::string text = document_text(edge);
    EXPECT_NE(text.find("\"id\": 18446744073709551615,"), std::string::npos);
    EXPECT_NE(text.find("\"points\": [],\n"), std::string::npos);
    // brush_type is the last key of a stroke, so a newline follows it, not a comma.
    EXPECT_NE(text.find("\"brush_type\": \"Circle\"\n"), std::string::npos);
}

TEST(DocumentText, FloatsInShortestFormWithPointZeroAndExponentsAtTheExtremes) {
    constexpr float max = std::numeric_limits<float>::max();
    struct Case {
        float value;
        const char* text;
    };
    for (Case c : {Case{1.0f, "1.0"}, {0.5f, "0.5"}, {12.75f, "12.75"}, {0.1f, "0.1"}, {0.3f, "0.3"},
                   {-2.0f, "-2.0"}, {0.0f, "0.0"}, {-0.0f, "-0.0"}, {16777216.0f, "16777216.0"},
                   {123456789.0f, "123456790.0"}, {1e12f, "1000000000000.0"}, {1e13f, "1e13"}, {1e20f, "1e20"},
                   {1.5e20f, "1.5e20"}, {0.000001f, "0.000001"}, {1.5e-7f, "1.5e-7"}, {1e-45f, "1e-45"},
                   {max, "3.4028235e38"}, {-max, "-3.4028235e38"},
                   // JSON has no non-finite numbers: the nearest finite one keeps the file loadable.
                   {INFINITY, "3.4028235e38"}, {-INFINITY, "-3.4028235e38"}, {NAN, "0.0"}}) {
        EXPECT_EQ(float_text(c.value), c.text) << c.text;
    }

    // Whatever the float, its text reads back as exactly that float.
    std::mt19937 rng(7);
    // 200000 random bit patterns. Non-finite ones are skipped because the writer clamps them and
    // they cannot read back.
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f)) continue;
        std::string text = float_text(f);
        float back = 0;
        // from_chars must use the whole text and give the same bits. The bitwise compare also
        // catches a lost sign on zero.
        auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << text;
        ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
        ASSERT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
    }
}

TEST(DocumentText, ReadingWhatWeWroteWritesTheSameBytes) {
    std::vector<Layer> layers{
        {2, "Ink ✓", false,
         {test::drawn_stroke({{0.1f, -7e-7f}, {1e30f, 5}, {-33.125f, 1}}, 3.3f, BrushType::Square, {0.1f, 0.2f, 0.3f, 0.4f}),
          test::drawn_stroke({{4, 4}}, 100, BrushType::Circle, {1, 1, 1, 1})}},
        {9, "", true, {}},
    };
    std::string text = document_text(layers);
    auto doc = parse_document(text);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->version, "2.0");
    ASSERT_EQ(doc->layers.size(), 2u);
    EXPECT_EQ(doc->layers[0].strokes[0].points, layers[0].strokes[0].points);
    EXPECT_EQ(doc->layers[0].strokes[0].color, layers[0].strokes[0].color);
    // Written, read, and written again, the text comes out byte for byte the same.
    EXPECT_EQ(document_text(doc->layers), text);
}

// A save hands the text to the file in pieces of a mebibyte: a long stroke, a name longer than a
// piece and many small strokes cross their ends in every place, and the file still reads back as
// the same layers and as the same bytes.
TEST(DocumentFile, ASaveOfManyPiecesReadsBackAsTheSameLayers) {
    std::vector<tessellation::Point> long_stroke;
    // The tiny offset keeps most y values from being round numbers.
    for (int i = 0; i < 40000; ++i) long_stroke.push_back({i * 0.75f, std::sin(i * 0.01f) * 100.0f + 1e-7f});
    Stroke long_one({1, 0, 0, 0.5f}, 7, BrushType::Triangle);
    long_one.points = long_stroke;
    // A name of 1.5 MiB is longer than one piece, so a single string spans a piece boundary.
    Layer big{3, std::string(1536 * 1024, 'n'), true, {long_one}};
    Layer many{4, "many", false, {}};
    for (int i = 0; i < 20000; ++i)
        many.strokes.push_back(test::drawn_stroke({{float(i), 1.5f}, {float(i) + 1, -2.25f}}, 1.0f + i));
    const std::vector<Layer> layers{big, many, {5, "", true, {}}};

    test::TempDir dir;
    const std::filesystem::path file = dir / "big.tamsk";
    ASSERT_TRUE(save_layers_to_file(layers, file));
    const std::string text = test::read_file(file);
    // Over 4 MiB, so the file spans at least four piece boundaries.
    ASSERT_GT(text.size(), 4u << 20);
    auto doc = parse_document(text);
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_EQ(doc->layers.size(), layers.size());
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const Layer& got = doc->layers[l];
        EXPECT_EQ(got.id, layers[l].id);
        EXPECT_EQ(got.name, layers[l].name);
        EXPECT_EQ(got.visible, layers[l].visible);
        ASSERT_EQ(got.strokes.size(), layers[l].strokes.size());
        for (std::size_t k = 0; k < got.strokes.size(); ++k) {
            const Stroke& a = got.strokes[k];
            const Stroke& b = layers[l].strokes[k];
            // Compares the four fields the file stores: points, color, width and brush type.
            ASSERT_TRUE(a.points == b.points && a.color == b.color && a.width == b.width && a.brush_type == b.brush_type)
                << "layer " << l << " stroke " << k;
        }
    }
    EXPECT_EQ(document_text(doc->layers), text);
}

TEST(DocumentText, AcceptsArrayFormsDefaultsBrushObjectsAndUnknownKeys) {
    // The array forms, mixed with objects. A layer without visible reads as visible and a stroke
    // without a brush as Circle. Unknown keys are ignored at any depth, such as "z" in a point and
    // "future" in a layer.
    auto doc = parse_document(R"(["1.0", [
        [3, "A", false, [[[1, 0, 0, 1], 2, [[10, 20], {"x": 1, "y": 2}], "Square"]]],
        {"id": 4, "name": "B", "strokes": [
            {"color": [0, 1, 0, 1], "width": 1.5, "points": []},
            [[0, 0, 1, 1], 2e1, [], {"Triangle": null}],
            {"extra": {"deep": [1, [2, {"a": null}]]}, "color": [0.1, -3E-1, 16777217, 1e39],
             "width": 7, "points": [{"y": 5, "x": 6, "z": true}], "brush_type": "Circle", "more": "x"}
        ], "future": [1, 2, 3]}
    ]])");
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->version, "1.0");  // the version is not checked
    ASSERT_EQ(doc->layers.size(), 2u);
    const Layer& a = doc->layers[0];
    EXPECT_EQ(a.id, 3u);
    EXPECT_EQ(a.name, "A");
    EXPECT_FALSE(a.visible);
    ASSERT_EQ(a.strokes.size(), 1u);
    EXPECT_EQ(a.strokes[0].color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(a.strokes[0].width, 2.0f);
    EXPECT_EQ(a.strokes[0].points, (std::vector<tessellation::Point>{{10, 20}, {1, 2}}));
    EXPECT_EQ(a.strokes[0].brush_type, BrushType::Square);

    const Layer& b = doc->layers[1];
    EXPECT_TRUE(b.visible);
    ASSERT_EQ(b.strokes.size(), 3u);
    EXPECT_EQ(b.strokes[0].brush_type, BrushType::Circle);
    EXPECT_EQ(b.strokes[0].width, 1.5f);
    EXPECT_EQ(b.strokes[1].width, 20.0f);
    EXPECT_EQ(b.strokes[1].brush_type, BrushType::Triangle);
    const Stroke& c = b.strokes[2];
    EXPECT_EQ(c.color[0], 0.1f);
    EXPECT_EQ(c.color[1], -0.3f);
    EXPECT_EQ(c.color[2], 16777216.0f);  // nearest float
    EXPECT_EQ(c.color[3], INFINITY);     // beyond the float range
    EXPECT_EQ(c.points, (std::vector<tessellation::Point>{{6, 5}}));

    // A document with only top-level strokes reads with an empty layer list and its strokes kept
    // apart.
    auto legacy = parse_document(R"({"strokes": [[[0, 0, 0, 1], 1, [[1, 1]]]], "version": "1.0"})");
    ASSERT_TRUE(legacy) << legacy.error().message();
    EXPECT_TRUE(legacy->layers.empty());
    EXPECT_EQ(legacy->strokes.size(), 1u);
}

TEST(DocumentText, ErrorsNameTheProblemAndWhereItIs) {
    // `at` is a piece of the text; the error points at its last character.
    struct Case {
        std::string text;
        std::string message;
        std::string at;
    };
    const std::string v = R"({"version":"2.0",)";
    const std::string stroke_head = v + R"("strokes":[{"color":[0,0,0,1],)";
    // Records reject duplicate keys, unlike the free JSON under unknown keys. A negative id is an
    // "invalid value" and a fractional one an "invalid type". A brush map must have exactly one
    // key with a null value.
    std::vector<Case> cases = {
        {"{}", "missing field `version`", "{}"},
        {R"({"layers":[]})", "missing field `version`", "[]}"},
        {v + R"("version":"2.0"})", "duplicate field `version`", R"(,"version")"},
        {v + R"("layers":[{"id":0,"name":"a","strokes":[],"id":1}]})", "duplicate field `id`", R"([],"id")"},
        {v + R"("layers":[{"id":0,"strokes":[]}]})", "missing field `name`", "[]}"},
        {v + R"("layers":[{"id":0,"name":"a"}]})", "missing field `strokes`", R"("a"})"},
        {stroke_head + R"("width":1,"points":[],"brush_type":"Star"}]})",
         "unknown variant `Star`, expected one of `Circle`, `Square`, `Triangle`", R"("Star")"},
        {stroke_head + R"("width":1,"points":[],"brush_type":{"Star":null}}]})",
         "unknown variant `Star`, expected one of `Circle`, `Square`, `Triangle`", R"({"Star")"},
        {stroke_head + R"("width":1,"points":[],"brush_type":{}}]})", "invalid length 0, expected map with a single key",
         "{}"},
        {stroke_head + R"("width":1,"points":[],"brush_type":{"Circle":1}}]})",
         "invalid type: integer `1`, expected unit variant", R"("Circle":1)"},
        {stroke_head + R"("width":1,"points":[],"brush_type":3}]})", "invalid type: integer `3`, expected enum BrushType",
         ":3"},
        {v + R"("strokes":[{"color":[0,0,1],"width":1,"points":[]}]})",
         "invalid length 3, expected an array of length 4", "[0,0,1]"},
        {v + R"("strokes":[{"color":[0,0,1,1,1],"width":1,"points":[]}]})",
         "invalid length 5, expected an array of length 4", "[0,0,1,1,1]"},
        {v + R"("strokes":[{"color":{"r":1},"width":1,"points":[]}]})",
         "invalid type: map, expected an array of length 4", R"("color":{)"},
        {stroke_head + R"("width":null,"points":[]}]})", "invalid type: null, expected f32", "null"},
        {stroke_head + R"("width":"1","points":[]}]})", R"(invalid type: string "1", expected f32)", R"("1")"},
        {stroke_head + R"("width":true,"points":[]}]})", "invalid type: boolean `true`, expected f32", "true"},
        {stroke_head + R"("width":1,"points":null}]})", "invalid type: null, expected a sequence", "null"},
        {stroke_head + R"("width":1,"points":[[1]]}]})",
         "invalid length 1, expected struct SerializablePoint with 2 elements", "[[1]"},
        {stroke_head + R"("width":1,"points":[[1,2,3]]}]})",
         "invalid length 3, expected struct SerializablePoint with 2 elements", "[[1,2,3]"},
        {stroke_head + R"("width":1,"points":[{"x":1}]}]})", "missing field `y`", R"({"x":1})"},
        {stroke_head + R"("width":1,"points":[5]}]})", "invalid type: integer `5`, expected struct SerializablePoint",
         "[5"},
        {v + R"("strokes":[[[0,0,0,1],1]]})", "invalid length 2, expected struct Stroke with 4 elements", "],1]"},
        {v + R"("layers":[[0,"a",true]]})", "invalid length 3, expected struct Layer with 4 elements", "true]"},
        {v + R"("layers":["x"]})", R"(invalid type: string "x", expected struct Layer)", R"("x")"},
        {v + R"("layers":{}})", "invalid type: map, expected a sequence", R"("layers":{)"},
        {v + R"("layers":[{"id":-1,"name":"a","strokes":[]}]})", "invalid value: integer `-1`, expected u64", "-1"},
        {v + R"("layers":[{"id":1.5,"name":"a","strokes":[]}]})", "invalid type: floating point `1.5`, expected u64",
         "1.5"},
        {v + R"("layers":[{"id":1,"name":"a","visible":1,"strokes":[]}]})",
         "invalid type: integer `1`, expected a boolean", R"("visible":1)"},
        {R"({"version":2})", "invalid type: integer `2`, expected a string", "2"},
        {"[]", "invalid length 0, expected struct Document with 3 elements", "[]"},
        {R"(["2.0",[],[],5])", "invalid length 4, expected struct Document with 3 elements", "5]"},
        {"5", "invalid type: integer `5`, expected struct Document", "5"},
        {R"("doc")", R"(invalid type: string "doc", expected struct Document)", R"("doc")"},
        {"{\n  \"version\": \"2.0\",\n  \"layers\": [\n    {\"id\": 0, \"name\": \"a\"}\n  ]\n}",
         "missing field `strokes`", "\"a\"}"},
    };
    for (const Case& c : cases) {
        // The first place where `at` occurs; each piece is chosen so that this is where the error
        // is.
        std::size_t end = c.text.find(c.at);
        ASSERT_NE(end, std::string::npos) << c.at;
        // The index of the last character of `at`, where the message must point.
        end += c.at.size() - 1;
        std::size_t line_start = c.text.rfind('\n', end);
        // Lines are numbered from 1, plus one for each newline before the error.
        std::size_t line = 1 + std::count(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
        std::size_t column = line_start == std::string::npos ? end + 1 : end - line_start;
        auto doc = parse_document(c.text);
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(doc.error().message(), fmt::format("{} at line {} column {}", c.message, line, column)) << c.text;
    }
}

TEST(DocumentText, SyntaxErrorsAndTrailingTextKeepTheReadersMessageWithAPosition) {
    struct Case {
        std::string text;
        std::string ends_with;
    };
    // The object takes 17 characters, so the stray x after the space is at column 19. An empty
    // text fails at column 1.
    for (const Case& c : {Case{R"({"version":"2.0"} x)", " at line 1 column 19"}, Case{"", " at line 1 column 1"},
                          Case{"{\"version\":\"2.0\",\n\"layers\":[,]}", " at line 2 column 11"},
                          Case{R"({"version":"2.0","layers":[1e400]})", " at line 1 column 32"},
                          // The JSON library alone would end the input at the NUL.
                          Case{std::string("{\"version\":\"2.0\"}\0 x", 20), "expected end of input at line 1 column 18"},
                          Case{std::string("{\"version\":\"2.0\"}\n\0", 19), " at line 2 column 1"}}) {
        auto doc = parse_document(c.text);
        ASSERT_FALSE(doc) << c.text;
        const std::string& m = doc.error().message();
        EXPECT_TRUE(m.ends_with(c.ends_with)) << m;
        // The message carries no exception tag from the JSON library, only the reader's own
        // wording and a position.
        EXPECT_EQ(m.find("json.exception"), std::string::npos) << m;
    }
}

}  // namespace
