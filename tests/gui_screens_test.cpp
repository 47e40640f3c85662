// The GUI on the common screens and scales: every glyph drawn, every window inside the screen and
// below the menus, every control inside its window, labels wrapped, and windows that follow the
// screen's size and the scale, through the whole GUI pass in the default layout.
#include <cstdlib>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "gpu_test_support.h"
#include "gui_test_support.h"
#include "log_capture.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/gui_pass.h"
#include "ui/style.h"
#include "ui/title_bar.h"

namespace {

using test::AppGui;

ImGuiWindow* window(const char* title) { return test::GuiHarness::window(title); }

// The display-density factor of each screen: its width over 2560, within 0.55..1.3.
constexpr float DENSITY_1366 = 0.55f, DENSITY_1920 = 0.75f, DENSITY_3840 = 1.3f;

constexpr const char* FLOATING[] = {UNSAVED_CHANGES_TITLE, TOOLS_TITLE,      BRUSH_SETTINGS_TITLE, LAYERS_TITLE,
                                    KEYBINDINGS_EDITOR_TITLE, OPTIONS_TITLE, BUG_REPORT_TITLE,     "Update Available"};

// Every window open, and a hidden layer so that both eyes are drawn.
void open_every_window(AppGui& f) {
    std::vector<Layer> layers = f.app().document_state.layers();
    layers.push_back({7, "Hidden", false, {}});
    f.app().document_state.drop_drawing(std::move(layers));
    f.open_every_window();
}

// The draw lists of a window and of its child areas, which are named after it.
std::vector<const ImDrawList*> lists_of(const std::string& title) {
    std::vector<const ImDrawList*> lists;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        const std::string owner = list->_OwnerName ? list->_OwnerName : "";
        if (owner == title || owner.starts_with(title + "/")) lists.push_back(list);
    }
    return lists;
}

// Glyph quads map onto a texture rectangle; fills and lines sample a single texel.
bool is_glyph(const ImDrawVert& a, const ImDrawVert& c) { return a.uv.x != c.uv.x && a.uv.y != c.uv.y; }

TEST(GuiScreens, EveryGlyphComesOutAtEveryScaleAndDensity) {
    for (float density : {DENSITY_1366, DENSITY_1920, 1.0f, DENSITY_3840}) {
        for (float gui_scale : {0.5f, 0.8f, 1.0f, 1.2f, 1.5f, 2.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << "gui_scale " << gui_scale << ", density " << density);
            AppGui f(AppGui::Fonts::Baked, [&](TamskApp& app) {
                app.settings.gui_scale = gui_scale;
                app.display_scale = density;
            });
            open_every_window(f);
            // A character the fonts lack is drawn as its font's fallback glyph.
            std::vector<const ImFontGlyph*> fallbacks;
            for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
                if (font->FallbackGlyph && font->FallbackGlyph->Visible) fallbacks.push_back(font->FallbackGlyph);
            int missing = 0, glyphs = 0;
            for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
                test::for_each_quad(*list, [&](const ImDrawVert& a, const ImDrawVert& c) {
                    if (!is_glyph(a, c)) return;
                    ++glyphs;
                    for (const ImFontGlyph* g : fallbacks)
                        missing += a.uv.x == g->U0 && a.uv.y == g->V0 && c.uv.x == g->U1 && c.uv.y == g->V1;
                });
            }
            EXPECT_GT(glyphs, 200);
            EXPECT_EQ(missing, 0);
        }
    }
}

// The ink of a rectangle: the spots, from its corner, that differ from its most common colour.
std::set<std::pair<int, int>> ink(const test::GuiPixels& px, const ImRect& r) {
    std::map<std::uint32_t, int> counts;
    auto key = [](Rgb c) { return (std::uint32_t(c.r) << 16) | (c.g << 8) | c.b; };
    const int x0 = int(r.Min.x), y0 = int(r.Min.y), x1 = int(r.Max.x), y1 = int(r.Max.y);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++counts[key(px.at(x, y))];
    std::uint32_t ground = 0;
    int most = 0;
    for (auto [colour, n] : counts)
        if (n > most) most = n, ground = colour;
    std::set<std::pair<int, int>> marks;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (key(px.at(x, y)) != ground) marks.insert({x - x0, y - y0});
    return marks;
}

// How many spots two inks differ in, at the best of small shifts: one glyph in two buttons of
// slightly different widths sits a pixel apart.
std::size_t ink_difference(const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b) {
    std::size_t best = SIZE_MAX;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            std::size_t differing = 0;
            for (auto [x, y] : a) differing += !b.contains({x + dx, y + dy});
            for (auto [x, y] : b) differing += !a.contains({x - dx, y - dy});
            best = std::min(best, differing);
        }
    return best;
}

TEST(GuiScreensPixels, AddAndDeleteLayerButtonsShowDifferentGlyphs) {
    struct Case {
        const char* screen;
        float density, gui_scale;
    } cases[] = {{"1366x768", DENSITY_1366, 1.0f}, {"1366x768", DENSITY_1366, 1.2f}, {"1366x768", DENSITY_1366, 2.0f},
                 {"1920x1080", DENSITY_1920, 0.8f}, {"1920x1080", DENSITY_1920, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << " at GUI scale " << c.gui_scale);
        AppGui f(AppGui::Fonts::Baked, [&](TamskApp& app) {
            app.settings.gui_scale = c.gui_scale;
            app.display_scale = c.density;
        });
        test::GuiPixels px;
        ASSERT_TRUE(px.ready()) << px.why_not();
        f.frame();
        px.capture(canvas_background(Theme::RetroTeal));
        const ImRect add = f.gui().item("\u2795")->rect, remove = f.gui().item("\U0001F5D1")->rect;
        const float inset = ImGui::GetStyle().FrameBorderSize + 1;  // the glyphs, without the frames
        const ImVec2 in(inset, inset);
        const auto plus = ink(px, {add.Min + in, add.Max - in});
        const auto bin = ink(px, {remove.Min + in, remove.Max - in});
        EXPECT_GT(plus.size(), 4u);
        EXPECT_GT(bin.size(), 4u);
        EXPECT_GT(ink_difference(plus, bin), 4u);
        EXPECT_EQ(px.errors(), 0u);
    }
}

// Glyph quads of other texts that cover each other: labels laid over one another.
int overlapping_glyphs(const ImDrawList& list) {
    std::vector<ImRect> glyphs;
    test::for_each_quad(list, [&](const ImDrawVert& a, const ImDrawVert& c) {
        if (is_glyph(a, c)) glyphs.emplace_back(a.pos, c.pos);
    });
    int overlaps = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        for (std::size_t j = i + 2; j < glyphs.size(); ++j) {  // neighbours of one text may touch
            ImRect both = glyphs[i];
            both.ClipWithFull(glyphs[j]);
            overlaps += both.GetWidth() > 2 && both.GetHeight() > 2;
        }
    return overlaps;
}

// The checks of one layout: every shown window inside the free area, each control inside its
// window (across always, and down where the window does not scroll), no glyph cut at a window's
// edge (labels wrap), and no label over another in the Keybindings Editor.
void expect_everything_in_reach(AppGui& f) {
    const ImGuiIO& io = ImGui::GetIO();
    const float panels_bottom = window(MENU_BAR_ID)->Rect().Max.y;
    for (const char* title : FLOATING) {
        const ImGuiWindow* w = window(title);
        if (!w || !w->Active) continue;
        SCOPED_TRACE(title);
        const ImRect r = w->Rect();
        EXPECT_GE(r.Min.x, 0);
        EXPECT_GE(r.Min.y, panels_bottom);
        EXPECT_LE(r.Max.x, io.DisplaySize.x + 0.5f);
        EXPECT_LE(r.Max.y, io.DisplaySize.y + 0.5f);
        for (const test::GuiItem& item : f.gui().items()) {
            if (!item.window || item.window->RootWindow != w || item.id == item.window->ID) continue;
            // The resize corner and edges lie on the window's border, outside the content.
            bool handle = false;
            for (const char* name : {"#resize_corner", "#resize_right", "#resize_bottom", "#resize_left", "#resize_top"})
                handle |= item.id == ImGui::GetIDWithSeed(name, nullptr, w->ID);
            // Nor is the title bar, the window's handle.
            if (handle || item.rect.Max.y <= w->InnerRect.Min.y + 0.5f) continue;
            if (item.id == ImGui::GetWindowScrollbarID(const_cast<ImGuiWindow*>(item.window), ImGuiAxis_X) ||
                item.id == ImGui::GetWindowScrollbarID(const_cast<ImGuiWindow*>(item.window), ImGuiAxis_Y))
                continue;
            const ImRect clip = item.window->InnerClipRect;
            SCOPED_TRACE(testing::Message() << "item " << item.label << " #" << item.id << " in " << item.window->Name
                                            << " at " << item.rect.Min.x << "," << item.rect.Min.y << " "
                                            << item.rect.Max.x << "," << item.rect.Max.y << " clip " << clip.Min.x
                                            << "," << clip.Min.y << " " << clip.Max.x << "," << clip.Max.y);
            EXPECT_GE(item.rect.Min.x, clip.Min.x - 1) << item.label;
            EXPECT_LE(item.rect.Max.x, clip.Max.x + 1) << item.label;
            if (item.window->ScrollMax.y == 0 && w->ScrollMax.y == 0) {
                EXPECT_GE(item.rect.Min.y, clip.Min.y - 1) << item.label;
                EXPECT_LE(item.rect.Max.y, clip.Max.y + 1) << item.label;
            }
        }
        int cut = 0;
        for (const ImDrawList* list : lists_of(title))
            test::for_each_quad(*list, [&](const ImDrawVert& a, const ImDrawVert& c, const ImDrawCmd& cmd) {
                if (is_glyph(a, c)) cut += a.pos.x < cmd.ClipRect.x - 0.5f || c.pos.x > cmd.ClipRect.z + 0.5f;
            });
        EXPECT_EQ(cut, 0) << "glyphs cut at the edge";
    }
    if (const ImGuiWindow* editor = window(KEYBINDINGS_EDITOR_TITLE); editor && editor->Active) {
        for (const ImDrawList* list : lists_of(KEYBINDINGS_EDITOR_TITLE)) EXPECT_EQ(overlapping_glyphs(*list), 0);
    }
}

struct Layout {
    const char* screen;
    float density;
    int width, height;  // the window's
    float gui_scale;
};

const Layout LAYOUTS[] = {
    {"1366x768", DENSITY_1366, 1280, 720, 0.5f},   {"1366x768", DENSITY_1366, 1280, 720, 1.0f},
    {"1366x768", DENSITY_1366, 1280, 720, 2.0f},   {"1366x768", DENSITY_1366, 1366, 768, 3.0f},
    {"1920x1080", DENSITY_1920, 1280, 720, 0.5f},  {"1920x1080", DENSITY_1920, 1280, 720, 1.5f},
    {"1920x1080", DENSITY_1920, 1920, 1080, 3.0f}, {"3840x2160", DENSITY_3840, 1280, 720, 1.0f},
    {"3840x2160", DENSITY_3840, 1280, 720, 3.0f},  {"3840x2160", DENSITY_3840, 3840, 2160, 2.0f},
    {"minimum window", 1.0f, 800, 600, 2.0f},      {"minimum window", 1.0f, 800, 600, 3.0f},
    {"default", 1.0f, 1280, 720, 3.0f},
};

TEST(GuiScreens, EveryWindowAndControlStaysInReachAtStart) {
    for (const Layout& l : LAYOUTS) {
        SCOPED_TRACE(testing::Message() << l.screen << ", window " << l.width << "x" << l.height << ", GUI scale "
                                        << l.gui_scale);
        AppGui f(AppGui::Fonts::Shared, [&](TamskApp& app) {
            app.settings.gui_scale = l.gui_scale;
            app.display_scale = l.density;
        });
        f.resize(l.width, l.height);
        f.frames(3);
        expect_everything_in_reach(f);
        open_every_window(f);
        expect_everything_in_reach(f);
    }
}

TEST(GuiScreens, WindowsFollowScaleAndSizeChangesAndComeBackWhenThereIsRoom) {
    AppGui f;
    f.choose("Options", "Preferences");
    f.choose("Keybindings", "Edit Keybindings");
    const ImVec2 layers = window(LAYERS_TITLE)->Pos, brush = window(BRUSH_SETTINGS_TITLE)->Pos;
    const ImVec2 options = window(OPTIONS_TITLE)->Pos;

    auto resize_and_check = [&](int width, int height) {
        f.resize(width, height);
        f.frames(3);
        expect_everything_in_reach(f);
    };
    // The minimum window pushes them aside; they come back once it is large again.
    resize_and_check(800, 600);
    resize_and_check(1280, 720);
    EXPECT_EQ(window(LAYERS_TITLE)->Pos, layers);
    EXPECT_EQ(window(BRUSH_SETTINGS_TITLE)->Pos, brush);
    EXPECT_EQ(window(OPTIONS_TITLE)->Pos, options);

    // A larger window: the panels keep to its right edge and its foot, as at a start.
    resize_and_check(1920, 1080);
    EXPECT_EQ(window(LAYERS_TITLE)->Pos, ImVec2(1920 - 250, layers.y));
    const ImVec2 brush_size = window(BRUSH_SETTINGS_TITLE)->Size;
    EXPECT_EQ(window(BRUSH_SETTINGS_TITLE)->Pos,
              ImVec2(std::min(1920 - 450.0f, 1920 - brush_size.x), std::min(1080 - 80.0f, 1080 - brush_size.y)));

    // Scaled up with the windows open, in the minimum window too.
    for (float gui_scale : {2.0f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << "GUI scale " << gui_scale);
        f.app().settings.gui_scale = gui_scale;
        f.frames(3);
        expect_everything_in_reach(f);
        resize_and_check(800, 600);
        resize_and_check(1920, 1080);
    }
    f.app().settings.gui_scale = 1.0f;
    f.frames(3);
    expect_everything_in_reach(f);

    // A window the user moved keeps the user's spot, and comes back to it.
    const ImVec2 drag_start = window(LAYERS_TITLE)->Pos;
    const ImVec2 grab(drag_start.x + 20, drag_start.y + 6);
    f.move(grab);
    f.press();
    for (int i = 1; i <= 4; ++i) f.move(grab - ImVec2(100.0f * i, 0));
    f.release();
    const ImVec2 moved = window(LAYERS_TITLE)->Pos;
    EXPECT_EQ(moved, drag_start - ImVec2(400, 0));
    resize_and_check(800, 600);
    resize_and_check(1920, 1080);
    EXPECT_EQ(window(LAYERS_TITLE)->Pos, moved);
}

}  // namespace
