// The Tools and Brush Settings windows: tool buttons, the width slider, the tip choice and the colour.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "panel_harness.h"
#include "ui/tools_windows.h"

namespace {

using test::PanelHarness;

// The spot on a horizontal line where the pointer hovers the item with this id.
std::optional<ImVec2> locate(PanelHarness& gui, ImGuiID id, ImVec2 from, ImVec2 to, float step = 3.0f) {
    int steps = static_cast<int>(std::sqrt(ImLengthSqr(to - from)) / step);
    for (int i = 0; i <= steps; ++i) {
        ImVec2 p = from + (to - from) * (static_cast<float>(i) / std::max(steps, 1));
        gui.move_mouse(p);
        gui.pass();  // items that let others overlap them take the pointer a pass late
        if (GImGui->HoveredId == id) return p;
    }
    return std::nullopt;
}

struct ToolsFixture {
    PanelHarness gui{{48, 200}, {10, 40}};
    UiFrame ui;
    Tool tool = Tool::Brush;
    bool brush_settings_shown = false;

    explicit ToolsFixture(Theme theme = Theme::RetroTeal) : ui(PanelHarness::ui_frame(theme)) {
        gui.activate();
        ImGui::GetStyle().WindowPadding = {2, 2};  // the Chunky window margin: 44 of room for 40-wide buttons
        // As the GUI pass does: Brush Settings only for the brush and the eraser, after Tools.
        gui.set_body([this] {
            show_tools_window(ui, tool);
            brush_settings_shown = tool != Tool::ColorPicker;
        });
        gui.passes(2);
    }
    // Buttons are 40 square, centred in the column, with a separator and 4 of spacing between them.
    ImVec2 button(int index) {
        ImVec2 o = gui.content_origin();
        float pitch = 40 + 4 + 1 + 4;
        return {o.x + gui.content_width() / 2, o.y + 20 + index * pitch};
    }
};

TEST(ToolsWindow, ButtonsChooseTheTool) {
    ToolsFixture f;
    const Tool order[] = {Tool::Brush, Tool::Erase, Tool::ColorPicker};
    for (int from = 0; from < 3; ++from) {
        for (int to = 0; to < 3; ++to) {
            f.tool = order[from];
            f.gui.click(f.button(to));
            EXPECT_EQ(f.tool, order[to]) << from << " -> " << to;
            // The colour picker hides Brush Settings from the same pass on; the others show it.
            EXPECT_EQ(f.brush_settings_shown, order[to] != Tool::ColorPicker);
        }
    }
    // A click between the buttons chooses nothing.
    f.tool = Tool::Erase;
    f.gui.click(f.button(0) + ImVec2(0, 22));
    EXPECT_EQ(f.tool, Tool::Erase);
}

TEST(ToolsWindow, GlyphColoursFollowThemeAndSelection) {
    struct Case {
        Theme theme;
        ImU32 selected, unselected;
    } cases[] = {{Theme::DarkMode, IM_COL32_BLACK, IM_COL32_WHITE},
                 {Theme::TamskNet, IM_COL32_WHITE, IM_COL32_BLACK},
                 {Theme::RetroTeal, IM_COL32_BLACK, IM_COL32_BLACK}};
    for (const Case& c : cases) {
        ToolsFixture f(c.theme);
        f.tool = Tool::Erase;
        f.gui.pass();
        // Glyph quads are the vertices that sample the atlas away from its white pixel.
        ImVec2 white_uv = ImGui::GetIO().Fonts->TexUvWhitePixel;
        Rgb sh = f.ui.palette.shade;
        ImU32 shade = IM_COL32(sh.r, sh.g, sh.b, 255);
        std::set<ImU32> glyph_colours[3];
        for (const ImDrawVert& v : f.gui.draw_list()->VtxBuffer) {
            // Outlines may sample the atlas too (textured lines): leave out the shade they use.
            if ((v.uv.x == white_uv.x && v.uv.y == white_uv.y) || v.col == shade) continue;
            for (int i = 0; i < 3; ++i)
                if (std::abs(v.pos.y - f.button(i).y) < 19 && (v.col >> IM_COL32_A_SHIFT) == 0xFF)
                    glyph_colours[i].insert(v.col);
        }
        for (int i = 0; i < 3; ++i) {
            ImU32 expected = i == 1 ? c.selected : c.unselected;
            EXPECT_EQ(glyph_colours[i], std::set<ImU32>{expected}) << static_cast<int>(c.theme) << " button " << i;
        }
    }
}

TEST(ToolsWindow, TooltipAppearsBelowAHoveredButton) {
    ToolsFixture f;
    f.gui.move_mouse(f.button(1));
    f.gui.passes(40);  // past the toolkit's hover delay, the pointer at rest
    ImGuiWindow* tooltip = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) tooltip = w;
    ASSERT_NE(tooltip, nullptr);
    EXPECT_GE(tooltip->Pos.y, f.button(1).y + 20);
    EXPECT_NEAR(tooltip->Pos.x, f.button(1).x - 20, 1.0f);

    f.gui.move_mouse({600, 600});
    f.gui.passes(2);
    EXPECT_FALSE(tooltip->Active);
}

struct SliderFixture {
    PanelHarness gui;
    UiFrame ui = PanelHarness::ui_frame();
    float value = 10.0f;
    bool changed = false;
    int changes = 0;

    explicit SliderFixture(float window_width = 300) : gui({window_width, 100}, {100, 100}) {
        gui.set_body([this] {
            changed = value_slider(ui, "slider", value, 1.0f, 100.0f);
            changes += changed;
        });
        gui.passes(2);
    }
    float left() const { return gui.content_origin().x; }
    float middle_y() const { return gui.content_origin().y + 10; }
};

TEST(ValueSlider, PressSetsTheValueUnderThePointer) {
    struct Case {
        // Whole points from the slider's left edge (the toolkit floors the pointer); the slider is
        // 150 wide, its track 8 in from each end.
        float x;
        float value;
    } cases[] = {{0, 1}, {8, 1}, {3, 1}, {75, 50.5f}, {142, 100}, {149, 100}, {41, 1 + 99 * 33 / 134.0f}};
    for (const Case& c : cases) {
        SliderFixture f;
        f.gui.move_mouse({f.left() + c.x, f.middle_y()});
        f.gui.mouse_down();
        EXPECT_FLOAT_EQ(f.value, c.value) << c.x;
        EXPECT_EQ(f.changes, 1);
        f.gui.mouse_up();
        EXPECT_FLOAT_EQ(f.value, c.value) << c.x;
    }
}

TEST(ValueSlider, DraggingBeyondTheEndsHoldsMinAndMax) {
    SliderFixture f;
    f.gui.drag({f.left() + 75, f.middle_y()}, {f.left() - 300, f.middle_y() + 50});
    EXPECT_EQ(f.value, 1.0f);
    f.gui.drag({f.left() + 75, f.middle_y()}, {f.left() + 900, f.middle_y()});
    EXPECT_EQ(f.value, 100.0f);
    // A fractional width stays fractional.
    f.gui.drag({f.left() + 75, f.middle_y()}, {f.left() + 8 + 134 * 0.3f + 0.5f, f.middle_y()});
    EXPECT_NE(f.value, std::round(f.value));
}

TEST(ValueSlider, OutOfRangeValueIsDrawnAtTheEndAndLeftAlone) {
    SliderFixture f;
    f.value = 500.0f;
    f.gui.passes(2);
    EXPECT_EQ(f.value, 500.0f);
    EXPECT_EQ(f.changes, 0);
    // The filled part (the selection colour) reaches the track's right end.
    ImU32 fill = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    float right = -FLT_MAX;
    for (const ImDrawVert& v : f.gui.draw_list()->VtxBuffer)
        if (v.col == fill) right = std::max(right, v.pos.x);
    EXPECT_NEAR(right, f.left() + 142, 0.5f);
    // Hovering changes nothing either.
    f.gui.move_mouse({f.left() + 20, f.middle_y()});
    EXPECT_EQ(f.value, 500.0f);
}

TEST(ValueSlider, NeverWiderThan150) {
    SliderFixture wide(600);
    wide.gui.move_mouse({wide.left() + 300, wide.middle_y()});
    wide.gui.mouse_down();
    EXPECT_EQ(wide.changes, 0);  // beyond its right end: not on the slider
    wide.gui.mouse_up();

    // A narrower window gives a narrower slider: its right end is at the content's edge.
    SliderFixture narrow(100);
    float width = narrow.gui.content_width();
    narrow.gui.move_mouse({narrow.left() + width - 8, narrow.middle_y()});
    narrow.gui.mouse_down();
    EXPECT_EQ(narrow.value, 100.0f);
}

TEST(BrushSettings, WidthLabelIsTheShortestDecimal) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {{10, "10px"}, {37.5f, "37.5px"}, {1, "1px"}, {100, "100px"}, {0.1f, "0.1px"}, {12.345f, "12.345px"}};
    for (const Case& c : cases) EXPECT_EQ(brush_width_label(c.value), c.text);
}

struct BrushFixture {
    PanelHarness gui{{900, 80}, {100, 500}};
    UiFrame ui = PanelHarness::ui_frame();
    std::array<float, 4> color{0, 0, 0, 1};
    float size = 10;
    BrushType type = BrushType::Circle;
    bool scale_with_zoom = true;

    BrushFixture() {
        gui.set_body([this] { show_brush_settings_window(ui, color, size, type, scale_with_zoom); });
        gui.passes(2);
    }
    ImGuiID id(const char* label) const { return ImHashStr(label, 0, ImGui::FindWindowByName("Panel")->ID); }
    // Finds an item of the row along its middle line.
    ImVec2 find(ImGuiID item) {
        ImVec2 o = gui.content_origin();
        float y = o.y + std::max(ImGui::GetFrameHeight(), 20.0f) / 2;
        auto p = locate(gui, item, {o.x, y}, {o.x + gui.content_width(), y});
        EXPECT_TRUE(p.has_value());
        return p.value_or(ImVec2(0, 0));
    }
};

TEST(BrushSettings, TypeChoiceAndScaleWithZoom) {
    BrushFixture f;
    ImVec2 combo = f.find(f.id("##brush_type"));
    f.gui.click(combo);
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(popup && popup->Active);
    ImVec2 top = popup->InnerRect.Min + ImVec2(10, 1);
    auto triangle = locate(f.gui, ImHashStr("Triangle", 0, popup->ID), top, top + ImVec2(0, 80));
    ASSERT_TRUE(triangle);
    f.gui.click(*triangle);
    EXPECT_EQ(f.type, BrushType::Triangle);
    f.gui.pass();
    EXPECT_FALSE(popup->Active);  // the choice closes the pop-up

    ImVec2 box = f.find(f.id("Scale with zoom"));
    f.gui.click(box);
    EXPECT_FALSE(f.scale_with_zoom);
    f.gui.click(box);
    EXPECT_TRUE(f.scale_with_zoom);
}

TEST(BrushSettings, WidthSliderEditsBrushSizeWithinRange) {
    BrushFixture f;
    ImVec2 slider = f.find(f.id("brush_width"));
    f.gui.drag(slider, slider + ImVec2(1000, 0));
    EXPECT_EQ(f.size, 100.0f);
    f.gui.drag(slider, slider - ImVec2(1000, 0));
    EXPECT_EQ(f.size, 1.0f);
}

TEST(BrushSettings, ColourPickerEditsTheColourAndKeepsItAtZeroAlpha) {
    BrushFixture f;
    f.color = {0.2f, 0.4f, 0.6f, 1.0f};
    f.gui.pass();
    ImVec2 swatch = f.find(ImHashStr("##ColorButton", 0, f.id("##brush_color")));
    f.gui.click(swatch);
    f.gui.pass();  // a picker opening above the row is placed once its size is known
    ImGuiWindow* picker = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) picker = w;
    ASSERT_NE(picker, nullptr);

    // The alpha bar is the picker's rightmost bar, one frame height wide, its bottom end alpha 0;
    // the picker is 12 frame heights wide with the bars at its right.
    float square = ImGui::GetFrameHeight();
    ImVec2 o = picker->ContentRegionRect.Min;
    ImVec2 alpha_bar(o.x + 11.5f * square, o.y + square);
    f.gui.drag(alpha_bar, alpha_bar + ImVec2(0, 400));
    EXPECT_EQ(f.color[3], 0.0f);
    EXPECT_FLOAT_EQ(f.color[0], 0.2f);
    EXPECT_FLOAT_EQ(f.color[1], 0.4f);
    EXPECT_FLOAT_EQ(f.color[2], 0.6f);
    // Escape belongs to the whole pass: see the default-layout tests.
}

}  // namespace
