// SVG export: the exact text for small drawings, number forms, and the file write with its log lines.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "app/svg_export.h"
#include "log_capture.h"
#include "stroke_support.h"
#include "test_support.h"

namespace {

using tessellation::Point;

using test::make_stroke;

// Every layer built here gets id 1, and visible defaults to true, so only the hidden-layer cases
// pass false.
Layer layer(std::string name, std::vector<Stroke> strokes, bool visible = true) {
    Layer l;
    l.id = 1;
    l.name = std::move(name);
    l.visible = visible;
    l.strokes = std::move(strokes);
    return l;
}

// The fixed prolog that starts every export, as each expectation below shows.
const std::string xml_line = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Builds the root element line; width, height and viewBox arrive as finished text, so each case
// states the exact digits it expects.
std::string svg_line(const std::string& w, const std::string& h, const std::string& view) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"" + view +
           "\">\n";
}

// svg_number writes the shortest digits that read back as the same float, laid out positionally.
// 1e20f becomes 21 digits. 16777217.0f is stored as 16777216. 123456792.0f has the shortest digits
// 12345679 at exponent 8, so it is padded with one zero to 123456790.
TEST(SvgNumber, ShortestFormWithoutExponent) {
    std::pair<float, const char*> cases[] = {
        {820, "820"},
        {-10, "-10"},
        {12.5f, "12.5"},
        {0.25f, "0.25"},
        {0.1f, "0.1"},
        {1.0f / 3, "0.33333334"},
        {0.49999997f, "0.49999997"},
        {123456.79f, "123456.79"},
        {1e-7f, "0.0000001"},
        {1e20f, "100000000000000000000"},
        {16777217.0f, "16777216"},
        {-0.0078125f, "-0.0078125"},
        {0, "0"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
        {10000.0205f, "10000.0205"},
        {-16017.684f, "-16017.684"},
        {1.00000025e-05f, "0.0000100000025"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
        {123456792.0f, "123456790"},
        {1e7f, "10000000"},
    };
    // Each pair is copied by the structured binding; the float is passed to svg_number and the
    // text compared.
    for (auto [value, text] : cases) EXPECT_EQ(svg_number(value), text);
}

// The digits of the standard library's shortest form, laid out without an exponent.
std::string shortest_without_exponent(float value) {
    char text[64];
    // The magnitude goes through to_chars in scientific form, such as "1.25e+01" for 12.5; the
    // sign is added back later from signbit.
    char* end = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific).ptr;
    char* e = std::find(text, end, 'e');
    // The digits are the leading digit plus any fraction after the point: "1.25e+01" gives "125",
    // and a one-digit form like "1e+20" gives just "1".
    std::string digits(1, text[0]);
    if (e - text > 2) digits.append(text + 2, e);
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is skipped; a '-' is kept and parsed as part
    // of the exponent.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    // The count of digits before the point; for 12.5 the exponent is 1, so whole is 2 and the
    // result is "12" + "." + "5".
    const int whole = exponent + 1;
    std::string out = std::signbit(value) ? "-" : "";
    // Nothing before the point: 0.0078125 is "7.8125e-03", so whole is -2 and the result is "0." +
    // "00" + "78125".
    if (whole <= 0) return out + "0." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
    // All digits lie before the point and zeros make up the rest: 1e20 has digits "1" and whole
    // 21, so 20 zeros follow.
    if (whole >= static_cast<int>(digits.size()))
        return out + digits + std::string(static_cast<std::size_t>(whole) - digits.size(), '0');
    return out + digits.substr(0, static_cast<std::size_t>(whole)) + "." + digits.substr(static_cast<std::size_t>(whole));
}

// The export makes its digits its own way; over a spread of every kind of float, tiny to huge,
// whole and not, they agree with the library's.
TEST(SvgNumber, AgreesWithTheLibrarysShortestDigits) {
    // Every mismatch is counted, but only the first five are reported, which keeps a broad failure
    // readable.
    int differing = 0;
    // Stepping the 32-bit pattern by 997 visits about 4.3 million floats. Since each exponent
    // spans 2^23 patterns, this covers both signs and every exponent, subnormals included.
    for (std::uint64_t bits = 1; bits < (std::uint64_t{1} << 32); bits += 997) {
        float value;
        const auto pattern = static_cast<std::uint32_t>(bits);
        // memcpy reinterprets the bits as a float without breaking aliasing rules.
        std::memcpy(&value, &pattern, sizeof value);
        // Infinities and NaNs are skipped: to_chars writes them with no 'e', so
        // shortest_without_exponent could not lay them out.
        if (!std::isfinite(value)) continue;
        const std::string expected = shortest_without_exponent(value);
        if (svg_number(value) != expected && ++differing <= 5) ADD_FAILURE() << expected << " came out as " << svg_number(value);
    }
    EXPECT_EQ(differing, 0);
}

// When nothing is drawable, the viewBox is 0..800 by 0..600 widened by 10 on each side. A hidden
// layer writes nothing, not even its comment. A visible layer whose only stroke has no points
// still gets its comment.
TEST(SvgExport, EmptyDrawingsGetTheDefaultBoundsAndOnlyVisibleLayersGetComments) {
    std::vector<Layer> layers{layer("Layer 1", {}),
                              layer("Hidden", {make_stroke({{500, 500}}, 10, BrushType::Circle)}, false),
                              layer("Blank", {make_stroke({}, 4, BrushType::Square)})};
    EXPECT_EQ(svg_from_layers(layers), xml_line + svg_line("820", "620", "-10 -10 820 620") +
                                           "  <!-- Layer: Layer 1 -->\n"
                                           "  <!-- Layer: Blank -->\n"
                                           "</svg>\n");
    EXPECT_EQ(svg_from_layers({}), xml_line + svg_line("820", "620", "-10 -10 820 620") + "</svg>\n");
}

TEST(SvgExport, DotsInTheShapeOfTheirTip) {
    // The bounds are the point plus or minus half the width, widened by 10: x 95..105 and y 45..55
    // give "85 35 30 30".
    std::vector<Layer> circle{layer("L", {make_stroke({{100, 50}}, 10, BrushType::Circle)})};
    EXPECT_EQ(svg_from_layers(circle),
              xml_line + svg_line("30", "30", "85 35 30 30") +
                  "  <!-- Layer: L -->\n"
                  "  <circle cx=\"100\" cy=\"50\" r=\"5\" fill=\"rgb(0, 0, 0)\" opacity=\"1\"/>\n"
                  "</svg>\n");

    // A square tip becomes a rect whose corner is the point minus half the width: 1.5 - 2 = -0.5.
    // The colour channels scale to 0..255, and alpha becomes the opacity.
    std::vector<Layer> square{layer("L", {make_stroke({{1.5f, 2}}, 4, BrushType::Square, {0, 0, 1, 0.5f})})};
    EXPECT_EQ(svg_from_layers(square),
              xml_line + svg_line("24", "24", "-10.5 -10 24 24") +
                  "  <!-- Layer: L -->\n"
                  "  <rect x=\"-0.5\" y=\"0\" width=\"4\" height=\"4\" fill=\"rgb(0, 0, 255)\" opacity=\"0.5\"/>\n"
                  "</svg>\n");

    // The bounds still use the point plus or minus half the width (-1..1), not the triangle's
    // corners, so the viewBox is -11 -11 22 22. The -0.49999997 and 0.86602545 values are the
    // float results of the vertex trigonometry.
    std::vector<Layer> triangle{layer("L", {make_stroke({{0, 0}}, 2, BrushType::Triangle)})};
    EXPECT_EQ(svg_from_layers(triangle), xml_line + svg_line("22", "22", "-11 -11 22 22") +
                                             "  <!-- Layer: L -->\n"
                                             "  <polygon points=\"0,-1 -0.49999997,0.86602545 0.49999997,0.86602545\" "
                                             "fill=\"rgb(0, 0, 0)\" opacity=\"1\"/>\n"
                                             "</svg>\n");
}

// Channels are scaled by 255, truncated and clamped: 0.5 gives 127, 1.5 gives 255, -0.2 gives 0
// and 0.999 gives 254. The bounds cover every stroke at the largest half width, 1.5: 0..10 becomes
// -1.5..11.5, then widens by 10 to -11.5 with size 33. With three points, the middle one becomes a
// quadratic control ending at the last segment's midpoint. A triangle tip adds a head polygon past
// the last point.
TEST(SvgExport, PathsWithCapsAndJoinsByTip) {
    std::vector<Layer> layers{layer(
        "Ink", {make_stroke({{0, 0}, {10, 0}}, 2, BrushType::Circle, {1, 0.5f, 0, 0.25f}),
                make_stroke({{0, 0}, {10, 0}, {10, 10}}, 3, BrushType::Square),
                make_stroke({{0, 0}, {0, 4}}, 1, BrushType::Triangle, {1.5f, -0.2f, 0.999f, 1})})};
    EXPECT_EQ(svg_from_layers(layers),
              xml_line + svg_line("33", "33", "-11.5 -11.5 33 33") +
                  "  <!-- Layer: Ink -->\n"
                  "  <path d=\"M 0 0 L 10 0\" stroke=\"rgb(255, 127, 0)\" stroke-width=\"2\" fill=\"none\" "
                  "stroke-linecap=\"round\" stroke-linejoin=\"round\" opacity=\"0.25\"/>\n"
                  "  <path d=\"M 0 0 Q 10 0 10 5 L 10 10\" stroke=\"rgb(0, 0, 0)\" stroke-width=\"3\" fill=\"none\" "
                  "stroke-linecap=\"square\" stroke-linejoin=\"round\" opacity=\"1\"/>\n"
                  "  <path d=\"M 0 0 L 0 4\" stroke=\"rgb(255, 0, 254)\" stroke-width=\"1\" fill=\"none\" "
                  "stroke-linecap=\"butt\" stroke-linejoin=\"bevel\" opacity=\"1\"/>\n"
                  "  <polygon points=\"0,6 -0.8,4 0.8,4\" fill=\"rgb(255, 0, 254)\" opacity=\"1\"/>\n"
                  "</svg>\n");
}

// The last two points are equal, so the final direction has no length. The head polygon is then
// written as an empty line, which shows up as a blank line before the closing tag.
TEST(SvgExport, ATriangleStrokeEndingOnARepeatedPointGetsAnEmptyLineForItsHead) {
    std::vector<Layer> layers{layer("L", {make_stroke({{0, 0}, {4, 0}, {4, 0}}, 2, BrushType::Triangle)})};
    std::string svg = svg_from_layers(layers);
    EXPECT_NE(svg.find("<path d=\"M 0 0 Q 4 0 4 0 L 4 0\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("opacity=\"1\"/>\n\n</svg>\n"), std::string::npos) << svg;
}

// The NaN point loses only its x: its y of 5 still sets the lower y bound of 4. The hidden layer's
// point at -100 never reaches the bounds.
TEST(SvgExport, BoundsSkipCoordinatesThatAreNotNumbers) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Layer> layers{layer("A", {make_stroke({{nan, 5}, {10, 20}}, 2, BrushType::Circle)}),
                              layer("B", {make_stroke({{-100, -100}}, 2, BrushType::Circle)}, false)};
    // x from 9 to 11, y from 4 to 21, widened by the margin.
    EXPECT_NE(svg_from_layers(layers).find(svg_line("22", "37", "-1 -6 22 37")), std::string::npos);

    // When no coordinate is a number, the default bounds apply, as for an empty drawing.
    std::vector<Layer> only_nan{layer("A", {make_stroke({{nan, nan}}, 2, BrushType::Circle)})};
    EXPECT_NE(svg_from_layers(only_nan).find(svg_line("820", "620", "-10 -10 820 620")), std::string::npos);
}

// What the canvas does not draw is left out, of the bounds too: a width that is not a positive
// number or is infinite, and points beyond the float range (a stroke keeps the others).
TEST(SvgExport, WhatTheCanvasDoesNotDrawIsLeftOut) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // This root line is expected whenever every stroke in a case is dropped.
    const std::string no_bounds = svg_line("820", "620", "-10 -10 820 620");
    // Each case names the root line and the stroke text it expects. When the first point is -inf,
    // only (1,2) and (5,2) are left: x 0..6 and y 1..3 widen to "-10 -9 26 22".
    struct Case {
        Stroke stroke;
        std::string svg_line, element;
    } cases[] = {
        {make_stroke({{10, 10}}, -60, BrushType::Circle), no_bounds, ""},
        {make_stroke({{10, 10}, {20, 20}}, -60, BrushType::Square), no_bounds, ""},
        {make_stroke({{10, 10}, {20, 20}}, 0, BrushType::Triangle), no_bounds, ""},
        {make_stroke({{10, 10}}, nan, BrushType::Circle), no_bounds, ""},
        {make_stroke({{10, 10}, {20, 20}}, inf, BrushType::Circle), no_bounds, ""},
        {make_stroke({{inf, 400}}, 2, BrushType::Circle), no_bounds, ""},
        {make_stroke({{0, -inf}, {inf, inf}}, 2, BrushType::Circle), no_bounds, ""},
        {make_stroke({{-inf, 3}, {1, 2}, {5, 2}}, 2, BrushType::Circle), svg_line("26", "22", "-10 -9 26 22"),
         "  <path d=\"M 1 2 L 5 2\" stroke=\"rgb(0, 0, 0)\" stroke-width=\"2\" fill=\"none\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\" opacity=\"1\"/>\n"},
        // Down to one point the stroke stays a line, drawn as the caps of its tip.
        {make_stroke({{1, 2}, {inf, 3}}, 2, BrushType::Square), svg_line("22", "22", "-10 -9 22 22"),
         "  <path d=\"M 1 2 L 1 2\" stroke=\"rgb(0, 0, 0)\" stroke-width=\"2\" fill=\"none\" stroke-linecap=\"square\" "
         "stroke-linejoin=\"round\" opacity=\"1\"/>\n"},
    };
    for (const Case& c : cases) {
        std::vector<Layer> layers{layer("L", {c.stroke})};
        // The message names the width and first x, since the cases share everything else.
        EXPECT_EQ(svg_from_layers(layers), xml_line + c.svg_line + "  <!-- Layer: L -->\n" + c.element + "</svg>\n")
            << c.stroke.width << " " << c.stroke.points[0].x;
    }
}

// "--" and the characters XML 1.0 cannot hold (control characters, U+FFFE, U+FFFF) would end the
// comment or make the file unreadable.
TEST(SvgExport, LayerNamesCannotBreakTheirComment) {
    // A "--" gets a space inserted, so "a---b" becomes "a- - -b", and a trailing "-" is kept apart
    // from the closing "-->" by a space. Markup characters stay because comment text is not
    // parsed. Control characters other than tab, U+FFFE, U+FFFF and the lone byte 0xFF each become
    // U+FFFD.
    std::vector<Layer> layers{layer("sketch--v2 --> <x>-", {}), layer("a---b", {}), layer("<Ünïcode & co>", {}),
                              layer("bell\a page\f odd\uFFFE\uFFFF tab\t \xFF", {})};
    std::string svg = svg_from_layers(layers);
    EXPECT_NE(svg.find("  <!-- Layer: sketch- -v2 - -> <x>- -->\n"), std::string::npos) << svg;
    EXPECT_NE(svg.find("  <!-- Layer: a- - -b -->\n"), std::string::npos) << svg;
    EXPECT_NE(svg.find("  <!-- Layer: <Ünïcode & co> -->\n"), std::string::npos) << svg;
    EXPECT_NE(svg.find("  <!-- Layer: bell\uFFFD page\uFFFD odd\uFFFD\uFFFD tab\t \uFFFD -->\n"), std::string::npos) << svg;
}

// The export is written to a file and parsed with Python's xml.dom.minidom. A parse error makes
// the interpreter exit nonzero, and stderr is shown on failure. The environment map is empty, so
// the child gets no variables.
TEST(SvgExport, TheTextIsWellFormedXml) {
    std::vector<Layer> layers{
        layer("sketch--v2 -->",
              {make_stroke({{1, 2}}, 3, BrushType::Circle), make_stroke({{1, 2}, {5, 6}}, 3, BrushType::Square)}),
        layer("-", {make_stroke({{0.1f, 0.2f}, {3, 4}, {7, -1}}, 2.5f, BrushType::Triangle, {0.2f, 0.4f, 0.6f, 0.8f})}),
        layer("<&>", {make_stroke({{0, 0}}, 1, BrushType::Triangle)}),
        layer("\a\x0c\uFFFE\x01-", {make_stroke({{std::numeric_limits<float>::infinity(), 1}, {2, 3}}, 2, BrushType::Circle)})};
    test::TempDir dir;
    test::write_file(dir / "a.svg", svg_from_layers(layers));
    auto parsed = test::run_program(
        "/usr/bin/python3",
        {"-c", "import sys, xml.dom.minidom; d = xml.dom.minidom.parse(sys.argv[1]).documentElement; "
               "print(d.tagName, d.namespaceURI or d.getAttribute('xmlns'), len(d.childNodes))",
         (dir / "a.svg").string()},
        {});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    // Only the tag and namespace are compared; the child-node count after the last space is cut
    // off.
    EXPECT_EQ(parsed.out.substr(0, parsed.out.rfind(' ')), "svg http://www.w3.org/2000/svg");
}

// Each test gets its own temporary directory and log capture, both torn down when it ends.
struct SvgFile : ::testing::Test {
    test::TempDir dir;
    test::LogCapture log;
};

// An existing file is overwritten with the exact export text. A target in a missing directory
// fails, leaves no file and logs the system error text.
TEST_F(SvgFile, WritesTheTextAndLogsTheOutcome) {
    std::vector<Layer> layers{layer("L", {make_stroke({{100, 50}}, 10, BrushType::Circle)})};
    auto target = dir / "drawing.svg";
    test::write_file(target, "old content");
    ASSERT_TRUE(export_svg_to(target, layers));
    EXPECT_EQ(test::read_file(target), svg_from_layers(layers));

    auto missing = dir / "gone" / "x.svg";
    auto r = export_svg_to(missing, layers);
    ASSERT_FALSE(r);
    EXPECT_FALSE(std::filesystem::exists(missing));

    // Exactly four lines: an "Exporting" line precedes each attempt, followed by either success or
    // the error.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO tamsk::app: Exporting SVG to: " + target.string(),
                               "INFO tamsk::app: Successfully exported SVG to: " + target.string(),
                               "INFO tamsk::app: Exporting SVG to: " + missing.string(),
                               "ERROR tamsk::app: Failed to save SVG to " + missing.string() +
                                   ": No such file or directory",
                           }));
}


// A drawing whose text runs to many pieces, made side by side and handed on in order: the file
// holds the text, and that text is the head, then for each visible layer its comment and each of
// its strokes as the stroke alone would be written.
TEST_F(SvgFile, ALargeDrawingIsWrittenStrokeByStrokeInDrawingOrder) {
    std::vector<Layer> layers;
    // Four layers. Layer 2 is hidden, and layer 3 has no strokes because the inner loop's
    // condition fails at once.
    for (std::size_t l = 0; l < 4; ++l) {
        std::vector<Stroke> strokes;
        for (int i = 0; l != 2 && i < 2500; ++i) {
            std::vector<Point> points;
            // Every 50th stroke is a single-point dot, and the rest have 40 to 69 points. Widths
            // run from 1.5 to 7.5, and tips cycle through the three brush types.
            for (int k = 0; k < (i % 50 == 0 ? 1 : 40 + i % 30); ++k) {
                points.push_back({static_cast<float>(i) * 0.37f + static_cast<float>(k) * 1.5f,
                                  static_cast<float>(l * 1000) - static_cast<float>(k) * 0.75f});
            }
            strokes.push_back(make_stroke(points, 1.5f + static_cast<float>(i % 7), static_cast<BrushType>(i % 3),
                                          {static_cast<float>(i % 10) / 10, 0.5f, 0.25f, 1}));
        }
        layers.push_back(layer("Layer " + std::to_string(l + 1), std::move(strokes), l != 1));
    }
    const std::string text = svg_from_layers(layers);
    // The text must exceed 8 MiB, so the export is large enough to be built in many pieces.
    ASSERT_GT(text.size(), std::size_t{8} << 20);

    // The body of a drawing of one layer: what follows its head and the layer's comment.
    auto body = [](const std::string& svg) {
        // In a one-layer export, the body starts after the first "-->\n" that closes the layer
        // comment; the name "x" cannot contain one. The closing tag is cut from the end.
        const std::size_t start = svg.find("-->\n") + 4;
        return svg.substr(start, svg.size() - start - std::string("</svg>\n").size());
    };
    // The head comes from the full drawing, since its bounds depend on every visible stroke; the
    // per-stroke bodies do not depend on the bounds.
    std::string want = text.substr(0, text.find("  <!--"));
    for (const Layer& l : layers) {
        if (!l.visible) continue;
        want += "  <!-- Layer: " + l.name + " -->\n";
        for (const Stroke& s : l.strokes) want += body(svg_from_layers(std::vector<Layer>{layer("x", {s})}));
    }
    want += "</svg>\n";
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(text == want);

    const auto target = dir / "large.svg";
    ASSERT_TRUE(export_svg_to(target, layers));
    // The file must hold byte for byte the same text that svg_from_layers returned.
    EXPECT_TRUE(test::read_file(target) == text);
}

}  // namespace
