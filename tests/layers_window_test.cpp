// The Layers window: which requests clicks, double-clicks, drags, the rename edit and the buttons raise.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "panel_harness.h"
#include "ui/layers_window.h"

namespace {

using test::PanelHarness;

std::vector<Layer> make_layers(std::size_t count) {
    std::vector<Layer> layers;
    for (std::size_t i = 0; i < count; ++i) layers.push_back({i + 10, "Layer " + std::to_string(i + 1), true, {}});
    return layers;
}

struct LayersFixture {
    PanelHarness gui;
    UiFrame ui = PanelHarness::ui_frame();
    std::vector<Layer> layers;
    std::uint64_t active = 0;
    LayerRenameState rename;
    std::vector<LayerPanelActions> records;  // one per pass
    ImRect panel;

    explicit LayersFixture(std::size_t count, Theme theme = Theme::RetroTeal)
        : ui(PanelHarness::ui_frame(theme)), layers(make_layers(count)), active(layers.front().id) {
        gui.set_body([this] {
            UiRequests requests;
            show_layers_window(ui, layers, active, rename, requests);
            panel = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            ASSERT_TRUE(requests.layer_actions.has_value());
            records.push_back(*requests.layer_actions);
        });
        gui.passes(2);
        records.clear();
    }

    // Rows are listed top to bottom from the last layer; each is 30 high with 2 between them.
    ImVec2 row_body(std::size_t position) const {
        std::size_t from_top = layers.size() - 1 - position;
        ImVec2 o = gui.content_origin();
        return {o.x + 100, o.y + static_cast<float>(from_top) * 32 + 15};
    }
    ImVec2 row_eye(std::size_t position) const { return row_body(position) + ImVec2(-100 + 15, 0); }

    // What every pass since the last call asked for, the last pass winning.
    LayerPanelActions take() {
        LayerPanelActions all;
        for (const auto& r : records) {
            if (r.select_layer) all.select_layer = r.select_layer;
            if (r.toggle_visibility) all.toggle_visibility = r.toggle_visibility;
            if (r.start_rename) all.start_rename = r.start_rename;
            if (r.move_layer) all.move_layer = r.move_layer;
            if (r.rename) all.rename = r.rename;
            all.add_layer |= r.add_layer;
            all.delete_layer |= r.delete_layer;
            all.move_up |= r.move_up;
            all.move_down |= r.move_down;
            all.clear_layer |= r.clear_layer;
        }
        records.clear();
        return all;
    }

    // The button row sits under the list; its buttons are as wide as their glyphs at 16 points.
    ImVec2 button(int index) const {
        const ImGuiStyle& style = ImGui::GetStyle();
        const GuiFonts& f = PanelHarness::fonts();
        const struct {
            ImFont* font;
            const char* glyph;
        } buttons[] = {{f.emoji, "\U000F0143"}, {f.emoji, "\U000F0140"}, {f.proportional, "\u2795"},
                       {f.proportional, "\U0001F5D1"}};
        float x = panel.Min.x;
        for (int i = 0;; ++i) {
            float w = buttons[i].font->CalcTextSizeA(16, FLT_MAX, 0, buttons[i].glyph).x + style.FramePadding.x * 2;
            if (i == index) return {x + w / 2, panel.Max.y - 5};
            x += w + 2;
        }
    }
};

bool no_request(const LayerPanelActions& a) {
    return !a.select_layer && !a.toggle_visibility && !a.start_rename && !a.move_layer && !a.rename && !a.add_layer &&
           !a.delete_layer && !a.move_up && !a.move_down && !a.clear_layer;
}

TEST(LayersWindow, ClicksSelectOrToggleTheRowUnderThePointer) {
    LayersFixture f(3);
    f.layers[1].visible = false;

    // The top row is the last layer.
    f.gui.click(f.row_body(2));
    auto a = f.take();
    EXPECT_EQ(a.select_layer, 2u);
    EXPECT_FALSE(a.toggle_visibility);

    f.gui.click(f.row_body(0));
    EXPECT_EQ(f.take().select_layer, 0u);

    // The eye of an unselected hidden layer toggles it and selects nothing.
    f.gui.click(f.row_eye(1));
    a = f.take();
    EXPECT_EQ(a.toggle_visibility, 1u);
    EXPECT_FALSE(a.select_layer);
    EXPECT_FALSE(a.start_rename);

    // A tap: the pointer lands and presses in one pass.
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(f.row_body(1).x, f.row_body(1).y);
    io.AddMouseButtonEvent(0, true);
    f.gui.pass();
    f.gui.mouse_up();
    EXPECT_EQ(f.take().select_layer, 1u);
    io.AddMousePosEvent(f.row_eye(2).x, f.row_eye(2).y);
    io.AddMouseButtonEvent(0, true);
    f.gui.pass();
    f.gui.mouse_up();
    EXPECT_EQ(f.take().toggle_visibility, 2u);

    // A small slip on the eye still toggles; pressing on the eye and leaving it asks for nothing.
    f.gui.move_mouse(f.row_eye(0));
    f.gui.mouse_down();
    f.gui.move_mouse(f.row_eye(0) + ImVec2(3, 0));
    f.gui.mouse_up();
    EXPECT_EQ(f.take().toggle_visibility, 0u);
    f.gui.move_mouse(f.row_eye(0));
    f.gui.mouse_down();
    f.gui.move_mouse(f.row_eye(0) + ImVec2(14, 0));
    f.gui.mouse_up();
    EXPECT_TRUE(no_request(f.take()));

    // Passes without input ask for nothing.
    f.gui.passes(3);
    EXPECT_TRUE(no_request(f.take()));
}

TEST(LayersWindow, DoubleClickSelectsAndStartsRename) {
    LayersFixture f(2);
    f.gui.double_click(f.row_body(1));
    auto a = f.take();
    EXPECT_EQ(a.select_layer, 1u);
    EXPECT_EQ(a.start_rename, 1u);

    // A double click on the eye toggles and never starts a rename.
    f.gui.double_click(f.row_eye(0));
    a = f.take();
    EXPECT_EQ(a.toggle_visibility, 0u);
    EXPECT_FALSE(a.start_rename);
    EXPECT_FALSE(a.select_layer);
}

TEST(LayersWindow, DroppingARowOnAnotherAsksToMoveIt) {
    LayersFixture f(3);
    f.gui.drag(f.row_body(2), f.row_body(0));
    auto a = f.take();
    EXPECT_EQ(a.move_layer, (std::pair<std::size_t, std::size_t>{2, 0}));
    EXPECT_FALSE(a.select_layer);  // a drag is not a click

    f.gui.drag(f.row_body(0), f.row_body(1));
    EXPECT_EQ(f.take().move_layer, (std::pair<std::size_t, std::size_t>{0, 1}));
}

TEST(LayersWindow, DropsThatAskForNothing) {
    LayersFixture f(3);
    // Outside the list, on the row itself, and a drag ended with Escape before the release.
    f.gui.drag(f.row_body(1), {1000, 600});
    EXPECT_TRUE(no_request(f.take()));
    f.gui.drag(f.row_body(1), f.row_body(1) + ImVec2(40, 8));
    EXPECT_TRUE(no_request(f.take()));

    f.gui.move_mouse(f.row_body(2));
    f.gui.mouse_down();
    f.gui.move_mouse(f.row_body(1));
    f.gui.move_mouse(f.row_body(0));
    ASSERT_NE(ImGui::GetDragDropPayload(), nullptr);
    f.gui.key(ImGuiKey_Escape);
    EXPECT_EQ(ImGui::GetDragDropPayload(), nullptr);
    f.gui.mouse_up();
    EXPECT_TRUE(no_request(f.take()));
}

// Every vertex colour a draw list holds.
std::set<ImU32> colours(const ImDrawList& list) {
    std::set<ImU32> out;
    for (const ImDrawVert& v : list.VtxBuffer) out.insert(v.col);
    return out;
}

// The scroll area holding the rows.
ImGuiWindow* layer_list() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("layer_list") != std::string_view::npos) return w;
    return nullptr;
}

TEST(LayersWindow, DraggedRowIsHalfTransparentAndACopyFollowsThePointer) {
    LayersFixture f(2);
    Rgb accent = f.ui.palette.accent;
    ImU32 faded = IM_COL32(accent.r, accent.g, accent.b, 128);
    f.gui.move_mouse(f.row_body(0));
    f.gui.mouse_down();
    ImVec2 pointer = f.row_body(0) + ImVec2(30, 40);
    f.gui.move_mouse(pointer);
    f.gui.move_mouse(pointer);

    const ImDrawList* foreground = ImGui::GetForegroundDrawList();
    ASSERT_TRUE(colours(*foreground).count(faded));
    // The copy's background is centred on the pointer.
    ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
    for (const ImDrawVert& v : foreground->VtxBuffer) {
        if (v.col != faded) continue;
        lo = ImMin(lo, v.pos);
        hi = ImMax(hi, v.pos);
    }
    EXPECT_NEAR((lo.x + hi.x) / 2, pointer.x, 1.0f);
    EXPECT_NEAR((lo.y + hi.y) / 2, pointer.y, 1.0f);
    EXPECT_NEAR(hi.y - lo.y, 30.0f, 1.0f);

    // The row in the list is drawn faded too.
    EXPECT_TRUE(colours(*layer_list()->DrawList).count(faded));
    f.gui.mouse_up();
}

TEST(LayersWindow, RowColoursFollowTheTheme) {
    struct Case {
        Theme theme;
        bool selected;
        ImU32 background, text;
    } cases[] = {{Theme::DarkMode, false, IM_COL32(45, 45, 48, 255), IM_COL32_WHITE},
                 {Theme::DarkMode, true, IM_COL32_WHITE, IM_COL32_BLACK},
                 {Theme::TamskNet, true, IM_COL32_BLACK, IM_COL32_WHITE},
                 {Theme::RetroTeal, false, IM_COL32(156, 176, 168, 255), IM_COL32_BLACK}};
    for (const Case& c : cases) {
        LayersFixture f(1, c.theme);
        if (!c.selected) f.active = 999;
        f.gui.pass();
        ImGuiWindow* list = layer_list();
        ASSERT_NE(list, nullptr);
        auto seen = colours(*list->DrawList);
        EXPECT_TRUE(seen.count(c.background)) << static_cast<int>(c.theme) << c.selected;
        EXPECT_TRUE(seen.count(c.text)) << static_cast<int>(c.theme) << c.selected;
        ImU32 other_text = c.text == IM_COL32_WHITE ? IM_COL32_BLACK : IM_COL32_WHITE;
        EXPECT_FALSE(seen.count(other_text) && other_text != c.background) << static_cast<int>(c.theme) << c.selected;
    }
}

TEST(LayersWindow, ButtonsAskForTheirEdits) {
    LayersFixture one(1);
    one.gui.click(one.button(3));
    auto a = one.take();
    EXPECT_TRUE(a.clear_layer);
    EXPECT_FALSE(a.delete_layer);

    LayersFixture two(2);
    two.gui.click(two.button(3));
    a = two.take();
    EXPECT_TRUE(a.delete_layer);
    EXPECT_FALSE(a.clear_layer);

    two.gui.click(two.button(0));
    EXPECT_TRUE(two.take().move_up);
    two.gui.click(two.button(1));
    EXPECT_TRUE(two.take().move_down);
    two.gui.click(two.button(2));
    a = two.take();
    EXPECT_TRUE(a.add_layer);
    EXPECT_FALSE(a.move_up || a.move_down || a.delete_layer);
}

TEST(LayersWindow, ListScrollsAndLeavesRoomForTheButtons) {
    LayersFixture few(2);
    LayersFixture many(40);
    ImGuiWindow* panel = ImGui::FindWindowByName("Panel");
    // The list shrinks to two rows, and with forty stops 40 above the window's bottom.
    EXPECT_NEAR(few.panel.GetHeight(), 2 * 32 + 40, 20);
    EXPECT_LE(many.panel.Max.y, panel->ContentRegionRect.Max.y + 1);
    many.gui.click(many.button(2));
    EXPECT_TRUE(many.take().add_layer);
}

TEST(LayersWindow, RenameCommitsOnEnterOrFocusLossButNotOnEscape) {
    LayersFixture f(2);
    f.rename = {f.layers[1].id, "Layer 2"};
    f.gui.pass();
    ImVec2 edit = f.row_body(1);

    // Enter commits the text as typed.
    f.gui.click(edit);
    f.gui.key(ImGuiKey_End);
    f.gui.type(" ink");
    EXPECT_EQ(f.rename.rename_text, "Layer 2 ink");
    f.gui.key(ImGuiKey_Enter);
    auto a = f.take();
    EXPECT_EQ(a.rename, (std::pair<std::size_t, std::string>{1, "Layer 2 ink"}));

    // A click elsewhere commits it too, even an empty text.
    f.gui.click(edit);
    f.gui.key(ImGuiKey_End);
    for (int i = 0; i < 11; ++i) f.gui.key(ImGuiKey_Backspace);
    EXPECT_EQ(f.rename.rename_text, "");
    f.gui.click(f.row_body(0));
    a = f.take();
    EXPECT_EQ(a.rename, (std::pair<std::size_t, std::string>{1, ""}));
    EXPECT_EQ(a.select_layer, 0u);

    // Escape drops the focus without a rename; the typed text stays in the edit.
    f.gui.click(edit);
    f.gui.type("Sky");
    f.gui.key(ImGuiKey_Escape);
    EXPECT_FALSE(f.take().rename);
    EXPECT_EQ(f.rename.rename_text, "Sky");
}

}  // namespace
