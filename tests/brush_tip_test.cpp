// Brush tips: the canvas and the SVG export draw each tip's dot and arrow head alike, down to the
// shortest last segment that still gives a head; a tip chosen in the Brush Settings window is saved
// and read back by its name.
#include <charconv>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/canvas_mesh.h"
#include "app/svg_export.h"
#include "document.h"
#include "gui_test_support.h"
#include "stroke_support.h"
#include "test_support.h"
#include "ui/gui_pass.h"

namespace tessellation {
static void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
}  // namespace tessellation

namespace {

using tessellation::Point;


// The element lines the SVG export writes for the stroke, without the header and the layer comment.
std::vector<std::string> svg_lines(const Stroke& s) {
    Layer layer;
    layer.name = "L";
    layer.strokes = std::vector<Stroke>{s};
    const std::string svg = svg_from_layers(std::vector<Layer>{layer});
    std::vector<std::string> lines;
    for (std::size_t at = svg.find("-->\n") + 4; at < svg.size();) {
        const std::size_t end = svg.find('\n', at);
        lines.push_back(svg.substr(at, end - at));
        at = end + 1;
    }
    lines.pop_back();  // </svg>
    return lines;
}

// The numbers of an attribute, read back exactly: the export writes each float's shortest form.
std::vector<float> numbers(const std::string& line, const std::string& attribute) {
    const std::size_t from = line.find(" " + attribute + "=\"");
    if (from == std::string::npos) return {};
    const char* at = line.data() + from + attribute.size() + 3;
    const char* end = line.data() + line.find('"', from + attribute.size() + 3);
    std::vector<float> values;
    while (at < end) {
        float v;
        auto [next, ec] = std::from_chars(at, end, v);
        if (ec != std::errc()) break;
        values.push_back(v);
        at = next;
        while (at < end && (*at == ',' || *at == ' ')) ++at;
    }
    return values;
}

std::vector<Point> polygon(const std::string& line) {
    const std::vector<float> v = numbers(line, "points");
    std::vector<Point> corners;
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) corners.push_back({v[i], v[i + 1]});
    return corners;
}

TEST(BrushTip, CanvasAndSvgDrawTheSameDot) {
    const Point at{10.25f, 20.5f};
    const float width = 3, r = 1.5f;
    for (const BrushTip& tip : BRUSH_TIPS) {
        SCOPED_TRACE(tip.name);
        const std::vector<Point> canvas = test::tessellate(test::make_stroke({at}, width, tip.type)).positions;
        const std::vector<std::string> svg = svg_lines(test::make_stroke({at}, width, tip.type));
        ASSERT_EQ(svg.size(), 1u);
        const std::string& element = svg[0];
        ASSERT_FALSE(canvas.empty());
        if (element.starts_with("  <circle")) {
            // The canvas's rim on the SVG's circle, from the point straight right on.
            EXPECT_EQ(numbers(element, "cx"), std::vector<float>{at.x});
            EXPECT_EQ(numbers(element, "cy"), std::vector<float>{at.y});
            EXPECT_EQ(numbers(element, "r"), std::vector<float>{r});
            EXPECT_EQ(canvas[0], at);
            EXPECT_EQ(canvas[1], (Point{at.x + r, at.y}));
            for (std::size_t i = 1; i < canvas.size(); ++i)
                EXPECT_NEAR(std::hypot(canvas[i].x - at.x, canvas[i].y - at.y), r, 1e-5) << i;
        } else if (element.starts_with("  <rect")) {
            const float x = numbers(element, "x").at(0), y = numbers(element, "y").at(0);
            const float w = numbers(element, "width").at(0), h = numbers(element, "height").at(0);
            EXPECT_EQ(canvas, (std::vector<Point>{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}));
        } else {
            ASSERT_TRUE(element.starts_with("  <polygon")) << element;
            EXPECT_EQ(canvas, polygon(element));
        }
    }
}

// The head along a last segment of these lengths, at the boundary below which it has no direction.
TEST(BrushTip, CanvasAndSvgAgreeOnTheArrowHeadDownToTheShortestSegment) {
    const float shortest = 0.0001f;
    struct Case {
        float length;
        bool head;  // for a tip that has one
    } cases[] = {{0, false},
                 {std::nextafter(shortest, 0.0f), false},
                 {shortest, false},
                 {std::nextafter(shortest, 1.0f), true},
                 {20, true}};
    const Point before{0, -2};  // at x 0 the last point lies exactly the length on
    const float width = 4;
    for (const BrushTip& tip : BRUSH_TIPS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << tip.name << ", last segment " << c.length);
            const Point last{before.x + c.length, before.y};
            ASSERT_EQ(std::sqrt((last.x - before.x) * (last.x - before.x)), c.length);
            const Stroke stroke = test::make_stroke({{before.x - 10, before.y}, before, last}, width, tip.type);
            // A vertex limit the stroked band cannot keep to leaves the canvas's head alone.
            const std::vector<Point> canvas = test::tessellate(stroke, 2).positions;
            const std::vector<std::string> svg = svg_lines(stroke);
            ASSERT_TRUE(svg.at(0).starts_with("  <path")) << svg[0];

            const bool head = tip.arrow_head && c.head;
            EXPECT_EQ(canvas.size(), head ? 3u : 0u);
            EXPECT_EQ(svg.size(), tip.arrow_head ? 2u : 1u);  // a head too short still takes a line
            if (svg.size() < 2) continue;
            EXPECT_EQ(polygon(svg[1]), canvas);
            if (head) {
                EXPECT_EQ(canvas[0], (Point{last.x + 2 * width, last.y}));
            }
        }
    }
}

// The road a tip's name takes: its entry in the Type list of the Brush Settings window, the strokes
// drawn with it, the document saved with them and read back.
TEST(BrushTip, TheChosenTipIsSavedAndReadBackByItsName) {
    const char* names[] = {"Circle", "Square", "Triangle"};
    ASSERT_EQ(std::size(names), BRUSH_TIPS.size());
    test::TempDir dir;
    const auto path = dir / "tips.tamsk";
    test::AppGui f(test::AppGui::Fonts::Shared, [&](TamskApp& app) { app.document_state.current_file_path = path; });
    const ImVec2 canvas{300, 300};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto combo = f.gui().item_in(BRUSH_SETTINGS_TITLE, "##brush_type");
        ASSERT_TRUE(combo);
        f.click(combo->rect.GetCenter());
        f.frame();
        f.click(f.gui().centre_of(name));
        f.move(canvas);
        f.press();
        f.release();
        f.key(SDL_SCANCODE_S, KMOD_CTRL);
        f.app().run_pending_file_action();  // as the frame ends

        const std::string text = test::read_file(path);
        EXPECT_NE(text.find(std::string("\"brush_type\": \"") + name + "\""), std::string::npos);
        auto read = load_document_layers(path);
        ASSERT_TRUE(read) << read.error().message();
        ASSERT_FALSE(read->front().strokes.empty());
        EXPECT_EQ(brush_type_name(read->front().strokes.back().brush_type), name);
        EXPECT_EQ(read->front().strokes.back().brush_type, f.app().brush_type);
    }

    // Names are exact: a file that writes one in lower case is refused.
    std::string text = test::read_file(path);
    text.replace(text.find("\"Square\""), 8, "\"square\"");
    test::write_file(path, text);
    auto refused = load_document_layers(path);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("unknown variant `square`, expected one of `Circle`, `Square`, `Triangle`"),
              std::string::npos)
        << refused.error().message();
}

}  // namespace
