// The whole GUI pass over an application without window or GPU: which windows show, where they
// go, the sizes the scale gives, and the brush cursor.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "ui/gui_pass.h"
#include "ui/title_bar.h"

namespace {

// Each test gets a headless harness and a fresh TamskApp on a 1280x720 surface. It also holds the
// requests the pass fills in and the flag for the unsaved-changes prompt.
struct GuiPassFixture : ::testing::Test {
    test::GuiHarness gui;
    TamskApp app;
    UiRequests requests;
    bool show_unsaved_prompt = false;

    GuiPassFixture() {
        // The pass draws with app.gui_fonts, so the harness's fonts are handed over before any
        // pass runs.
        app.gui_fonts = test::GuiHarness::fonts();
        app.surface_config.width = 1280;
        app.surface_config.height = 720;
        // The lambda captures this, so whatever a test changes in app, requests or
        // show_unsaved_prompt between passes is seen by the next pass.
        gui.set_body([this] { show_ui(gui_parts(app), "untitled.tamsk", show_unsaved_prompt, requests); });
    }
    // A window that exists but was not drawn in the last pass gives null here, so a window that
    // closed reads the same as one never opened.
    ImGuiWindow* shown(const char* title) const {
        return test::GuiHarness::window_shown(title) ? test::GuiHarness::window(title) : nullptr;
    }
    // The tests below read zero vertices on the foreground list as no brush circle drawn.
    std::size_t foreground_vertices() const { return ImGui::GetForegroundDrawList()->VtxBuffer.Size; }
};

TEST_F(GuiPassFixture, AlwaysShownWindowsAndTheirPlaces) {
    // Several passes run before any check, because a window's size and place settle over its first
    // frames.
    gui.passes(3);
    for (const char* title : {TOOLS_TITLE, BRUSH_SETTINGS_TITLE, LAYERS_TITLE}) EXPECT_TRUE(shown(title)) << title;
    for (const char* title : {UNSAVED_CHANGES_TITLE, KEYBINDINGS_EDITOR_TITLE, OPTIONS_TITLE, BUG_REPORT_TITLE})
        EXPECT_FALSE(shown(title)) << title;

    // Below the two panels: their default places are kept inside the free area.
    const float panels = TITLE_BAR_HEIGHT + test::GuiHarness::window(MENU_BAR_ID)->Size.y;
    ImGuiWindow* tools = shown(TOOLS_TITLE);
    EXPECT_EQ(tools->Pos.x, 10);
    EXPECT_EQ(tools->Pos.y, panels);
    EXPECT_EQ(tools->Size.x, 48);
    ImGuiWindow* layers = shown(LAYERS_TITLE);
    // The Layers window is 230 wide and starts 250 from the right, leaving 20 points at the right
    // edge: 1280 - 250 + 230 = 1260.
    EXPECT_EQ(layers->Pos.x, 1280 - 250);
    EXPECT_EQ(layers->Pos.y, panels);
    EXPECT_EQ(layers->Size.x, 230);
    EXPECT_EQ(layers->Size.y, 400);
    EXPECT_FALSE(layers->Flags & ImGuiWindowFlags_NoTitleBar);
    EXPECT_TRUE(tools->Flags & ImGuiWindowFlags_NoTitleBar);
    for (ImGuiWindow* w : {tools, layers}) EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoCollapse);
}

TEST_F(GuiPassFixture, WindowsStayInTheFreeArea) {
    gui.passes(2);
    ImGuiWindow* layers = shown(LAYERS_TITLE);
    // The window is put past the right edge and above the top. The next pass pulls it back, so x
    // becomes 1280 minus its width and y lands no higher than the title bar.
    ImGui::SetWindowPos(layers, {1250, -30});
    gui.pass();
    EXPECT_EQ(layers->Pos.x, 1280 - layers->Size.x);
    EXPECT_GE(layers->Pos.y, TITLE_BAR_HEIGHT);

    // Position (-5, 700) with size (100, 50) in the area from y 56 to 720: x is clamped to 0, and
    // y to 720 - 50 = 670.
    EXPECT_EQ(keep_in_area({-5, 700}, {100, 50}, ImRect{{0, 56}, {1280, 720}}).x, 0);
    EXPECT_EQ(keep_in_area({-5, 700}, {100, 50}, ImRect{{0, 56}, {1280, 720}}).y, 670);
    // A window larger than the area keeps its top-left corner inside.
    EXPECT_EQ(keep_in_area({300, 300}, {100, 900}, ImRect{{0, 56}, {1280, 720}}).y, 56);
}

TEST_F(GuiPassFixture, ScaleSizesTheGui) {
    app.settings.gui_scale = 0.2f;  // taken as 0.5
    gui.passes(2);
    // At scale 0.5 these are half of their sizes at scale 1: a 32-point title bar and a 48-wide
    // Tools window.
    EXPECT_EQ(test::GuiHarness::window(TITLE_BAR_ID)->Size.y, 16);
    EXPECT_EQ(shown(TOOLS_TITLE)->Size.x, 24);

    // s = 1.3: the body text is 26 points (a button is its text plus the Chunky padding).
    app.settings.gui_scale = 1.0f;
    app.display_scale = 1.3f;
    show_unsaved_prompt = true;
    gui.passes(2);
    // The title bar follows the GUI scale alone. At scale 1 it stays 32 even with a display scale
    // of 1.3.
    EXPECT_EQ(test::GuiHarness::window(TITLE_BAR_ID)->Size.y, 32);
    ASSERT_TRUE(gui.item("Don't Save"));
    // 26 points of text plus 2 points of padding above and below, each scaled by 1.3: 26 + 5.2 =
    // 31.2.
    EXPECT_NEAR(gui.item("Don't Save")->rect.GetHeight(), 26 + 2 * 2 * 1.3f, 1e-3);
}

TEST_F(GuiPassFixture, OptionsCloseAndDialogs) {
    app.show_options = true;
    app.show_bug_report = true;
    show_unsaved_prompt = true;
    gui.passes(2);
    EXPECT_TRUE(shown(OPTIONS_TITLE));
    EXPECT_TRUE(shown(BUG_REPORT_TITLE));
    ImGuiWindow* unsaved = shown(UNSAVED_CHANGES_TITLE);
    ASSERT_TRUE(unsaved);
    // The prompt is centred on the surface, at half of 1280x720.
    EXPECT_NEAR(unsaved->Pos.x + unsaved->Size.x * 0.5f, 640, 1);
    EXPECT_NEAR(unsaved->Pos.y + unsaved->Size.y * 0.5f, 360, 1);
    EXPECT_TRUE(unsaved->Flags & ImGuiWindowFlags_NoMove);

    // "Close" is at the foot of the form, below the window's default height.
    ImGuiWindow* options = shown(OPTIONS_TITLE);
    ImGui::FocusWindow(options);
    // Close lies below the visible part, so Options is focused and scrolled to its end. A pass
    // runs before the click so the scroll takes effect.
    ImGui::SetScrollY(options, options->ScrollMax.y);
    gui.pass();
    gui.click_item("Close");
    EXPECT_FALSE(app.show_options);
    gui.pass();
    EXPECT_FALSE(shown(OPTIONS_TITLE));
}

TEST_F(GuiPassFixture, ColorPickerHidesBrushSettingsAndTheBrushCursor) {
    app.cursor_position = std::array<double, 2>{640, 500};
    gui.passes(2);
    gui.move_mouse({640, 500});
    EXPECT_TRUE(shown(BRUSH_SETTINGS_TITLE));
    EXPECT_GT(foreground_vertices(), 0u);

    // The colour picker takes away both the brush settings and the circle. Switching to Erase
    // brings both back.
    app.tool = Tool::ColorPicker;
    gui.pass();
    EXPECT_FALSE(shown(BRUSH_SETTINGS_TITLE));
    EXPECT_EQ(foreground_vertices(), 0u);

    app.tool = Tool::Erase;
    gui.pass();
    EXPECT_TRUE(shown(BRUSH_SETTINGS_TITLE));
    EXPECT_GT(foreground_vertices(), 0u);
}

TEST_F(GuiPassFixture, NoBrushCursorOverTheGui) {
    gui.passes(2);
    const ImVec2 over_layers = shown(LAYERS_TITLE)->Rect().GetCenter();
    // The cursor sits at the centre of Layers, so no circle is drawn over a GUI window.
    app.cursor_position = std::array<double, 2>{over_layers.x, over_layers.y};
    gui.move_mouse(over_layers);
    gui.pass();
    EXPECT_EQ(foreground_vertices(), 0u);
}

TEST_F(GuiPassFixture, UpdateWindowNeedsAnAnswer) {
    app.show_update_dialog = true;
    gui.passes(2);
    EXPECT_FALSE(shown("Software Update"));
    EXPECT_FALSE(shown("Update Available"));
    // No update window shows while update_info is empty, even when show_update_dialog is set.
    app.update_info = UpdateInfo{"1.0.0", "1.0.0", false, "", "", "", "", 0};
    gui.passes(2);
    ImGuiWindow* update = shown("Software Update");
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->Flags & ImGuiWindowFlags_NoMove);
    gui.click_item("Close");
    EXPECT_TRUE(requests.update_dismiss);
}

TEST_F(GuiPassFixture, KeybindingsEditorClosesFromItsOwnButton) {
    app.key_bindings = {default_key_bindings(), build_key_bindings(default_key_bindings())};
    app.show_keybindings_editor = true;
    app.capture_text = "Press a key...";
    gui.passes(2);
    ImGuiWindow* editor = shown(KEYBINDINGS_EDITOR_TITLE);
    ASSERT_TRUE(editor);
    EXPECT_NEAR(editor->Pos.x + editor->Size.x * 0.5f, 640, 1);
    EXPECT_EQ(editor->Size.x, 600);
    EXPECT_TRUE(editor->Flags & ImGuiWindowFlags_NoMove);
    ImGui::FocusWindow(editor);
    gui.pass();
    gui.click_item("Close");
    EXPECT_FALSE(app.show_keybindings_editor);
    // Closing the editor also clears the key-capture prompt text.
    EXPECT_TRUE(app.capture_text.empty());
    gui.pass();
    EXPECT_FALSE(shown(KEYBINDINGS_EDITOR_TITLE));
}

TEST(BrushCursor, RadiusIsHalfTheSizeAndAtLeastFiveForTheEraser) {
    struct Case {
        Tool tool;
        float size, radius;
    } cases[] = {{Tool::Brush, 10, 5}, {Tool::Erase, 10, 5}, {Tool::Brush, 4, 2}, {Tool::Erase, 4, 5}, {Tool::Erase, 30, 15}};
    for (const Case& c : cases) {
        // The cursor is given in window pixels and divided by the scale of 2, so (200, 100)
        // becomes (100, 50). The radius is half the size, and an eraser radius is raised to 5:
        // Erase at size 4 gives 5, while Brush at size 4 gives 2.
        auto circle = brush_cursor(c.tool, std::array<double, 2>{200, 100}, c.size, 2.0f, {});
        ASSERT_TRUE(circle);
        EXPECT_EQ(circle->radius, c.radius);
        EXPECT_EQ(circle->centre.x, 100);  // window pixels to points
        EXPECT_EQ(circle->centre.y, 50);
    }
    EXPECT_FALSE(brush_cursor(Tool::ColorPicker, std::array<double, 2>{1, 1}, 10, 1, {}));
    EXPECT_FALSE(brush_cursor(Tool::Brush, std::nullopt, 10, 1, {}));
    // Either of the last two flags set means no circle is drawn.
    EXPECT_FALSE(brush_cursor(Tool::Brush, std::array<double, 2>{1, 1}, 10, 1, {std::nullopt, true, false}));
    EXPECT_FALSE(brush_cursor(Tool::Brush, std::array<double, 2>{1, 1}, 10, 1, {std::nullopt, false, true}));
    // The GUI's pointer, when it knows one, places the circle.
    auto fresh = brush_cursor(Tool::Brush, std::array<double, 2>{1, 1}, 10, 1, {ImVec2{300, 40}, false, false});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->centre.x, 300);
    EXPECT_EQ(fresh->centre.y, 40);
}

}  // namespace
