// The title bar's geometry, colours and window wishes, and the menus' requests.
#include <gtest/gtest.h>

#include "app/tamsk_app.h"
#include "gui_test_support.h"
#include "test_support.h"
#include "ui/style.h"
#include "ui/title_bar.h"

namespace {

// Each pass's body replaces actions with that pass's wishes and ORs them into seen. A press and
// its release fall on different passes, so a wish raised on one pass would be lost from actions on
// the next. close_requested goes to show_title_bar by reference and nothing here clears it, so
// once set it stays set.
struct TitleBarFixture {
    test::GuiHarness gui;
    UiFrame ui;
    bool close_requested = false;
    TitleBarActions actions;
    TitleBarActions seen;  // every wish of the passes so far

    // The frame is built with the Chunky border, the given GUI scale and a display density of 1.3.
    // The first pass lays out the bar so that rect() can find its items straight away.
    explicit TitleBarFixture(Theme theme = Theme::RetroTeal, float gui_scale = 1.0f)
        : ui(test::GuiHarness::ui_frame(theme, BorderStyle::Chunky, gui_scale, 1.3f)) {
        gui.set_body([this] {
            actions = show_title_bar(ui, "drawing.tamsk*", close_requested);
            seen.drag |= actions.drag;
            seen.toggle_maximise |= actions.toggle_maximise;
            seen.minimise |= actions.minimise;
        });
        gui.pass();
    }
    // Looks the item up by id inside the title bar window. If it is missing, the failure names the
    // id and an empty rect comes back, so the test goes on to report its other checks.
    ImRect rect(const char* id) const {
        auto found = gui.item_in(TITLE_BAR_ID, id);
        EXPECT_TRUE(found) << id;
        return found ? found->rect : ImRect{};
    }
};

// Scans every vertex the window drew on the last pass for this exact colour. Hover fills only show
// up here on the pass after the pointer moves onto a button.
bool draws_colour(const char* window_title, ImU32 colour) {
    ImGuiWindow* w = test::GuiHarness::window(window_title);
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == colour) return true;
    return false;
}

// At g = 2 every size doubles: bar height 32 → 64, close button 46 × 32 → 92 × 64, gaps and margin
// 8 → 16, title text 14 → 28. The bar spans the full 1280 width.
TEST(TitleBar, SizesFollowTheGuiScaleAlone) {
    TitleBarFixture bar(Theme::RetroTeal, 2.0f);  // the display density 1.3 takes no part
    ImGuiWindow* w = test::GuiHarness::window(TITLE_BAR_ID);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Size.y, 64);
    EXPECT_EQ(w->Size.x, 1280);
    const ImRect close = bar.rect("##close"), maximise = bar.rect("##maximise"), minimise = bar.rect("##minimise");
    EXPECT_EQ(close.GetWidth(), 92);
    EXPECT_EQ(close.GetHeight(), 64);
    EXPECT_EQ(close.Max.x, 1280 - 16);           // inside the 8 × g margin
    EXPECT_EQ(maximise.Max.x, close.Min.x - 16);  // 8 × g apart
    EXPECT_EQ(minimise.Max.x, maximise.Min.x - 16);
    EXPECT_FLOAT_EQ(bar.rect(TITLE_LABEL_ID).GetHeight(), 28);  // title text at 14 × g
}

// The hover colour comes from the theme, except on close, which turns red with a white cross.
// Moving the pointer from close to minimise brings in the theme's hover fill and takes the red
// away on the same pass.
TEST(TitleBar, Colours) {
    EXPECT_EQ(title_bar_colors(Theme::WarmBeige).hover, IM_COL32(230, 220, 200, 255));
    EXPECT_EQ(title_bar_colors(Theme::RetroTeal).hover, IM_COL32(141, 161, 153, 255));
    EXPECT_EQ(title_bar_colors(Theme::DarkMode).hover, IM_COL32(60, 60, 63, 255));
    EXPECT_EQ(title_bar_colors(Theme::DarkMode).glyph, IM_COL32_WHITE);
    EXPECT_EQ(title_bar_colors(Theme::WarmBeige).glyph, IM_COL32_BLACK);

    TitleBarFixture bar(Theme::WarmBeige);
    EXPECT_FALSE(draws_colour(TITLE_BAR_ID, IM_COL32(232, 17, 35, 255)));
    bar.gui.move_mouse(bar.rect("##close").GetCenter());
    bar.gui.pass();
    EXPECT_TRUE(draws_colour(TITLE_BAR_ID, IM_COL32(232, 17, 35, 255)));
    EXPECT_TRUE(draws_colour(TITLE_BAR_ID, IM_COL32_WHITE));  // the cross turns white
    bar.gui.move_mouse(bar.rect("##minimise").GetCenter());
    bar.gui.pass();
    EXPECT_TRUE(draws_colour(TITLE_BAR_ID, IM_COL32(230, 220, 200, 255)));
    EXPECT_FALSE(draws_colour(TITLE_BAR_ID, IM_COL32(232, 17, 35, 255)));
}

// Minimise and maximise come back through the returned actions, while close comes back only
// through the close_requested reference. Each click raises just its own wish.
TEST(TitleBar, ButtonsRaiseTheirWishes) {
    TitleBarFixture bar;
    bar.gui.click(bar.rect("##minimise").GetCenter());
    EXPECT_TRUE(bar.seen.minimise);
    EXPECT_FALSE(bar.seen.toggle_maximise);
    EXPECT_FALSE(bar.close_requested);
    bar.gui.click(bar.rect("##maximise").GetCenter());
    EXPECT_TRUE(bar.seen.toggle_maximise);
    bar.gui.click(bar.rect("##close").GetCenter());
    EXPECT_TRUE(bar.close_requested);
}

// x = 640 is at the label's height in the middle of the 1280-wide bar, yet it falls outside the
// label's rect. A double click or drag there raises nothing. On the label itself, a double click
// only toggles maximise, and a drag is needed to raise drag.
TEST(TitleBar, OnlyTheTitleMovesOrMaximisesTheWindow) {
    TitleBarFixture bar;
    const ImRect label = bar.rect(TITLE_LABEL_ID);
    const ImVec2 empty{640, label.GetCenter().y};
    bar.gui.double_click(empty);
    bar.gui.drag(empty, {700, 300});
    EXPECT_FALSE(bar.seen.toggle_maximise);
    EXPECT_FALSE(bar.seen.drag);

    bar.gui.double_click(label.GetCenter());
    EXPECT_TRUE(bar.seen.toggle_maximise);
    EXPECT_FALSE(bar.seen.drag);
    bar.gui.drag(label.GetCenter(), {700, 300});
    EXPECT_TRUE(bar.seen.drag);
}

// Member pointers to every bool request a menu item can set, so a test can check that exactly one
// of them is true. open_recent is an optional path, not a bool, so it is checked on its own.
constexpr bool UiRequests::*ALL_FLAGS[] = {
    &UiRequests::new_requested,          &UiRequests::open_requested,        &UiRequests::save_requested,
    &UiRequests::save_as_requested,      &UiRequests::export_image_requested, &UiRequests::export_svg_requested,
    &UiRequests::preferences_requested,  &UiRequests::edit_keybindings_requested,
    &UiRequests::report_bug_requested,   &UiRequests::check_updates_requested, &UiRequests::bug_report_submit,
    &UiRequests::bug_report_cancel,      &UiRequests::update_install,        &UiRequests::update_dismiss};

struct MenuFixture {
    test::GuiHarness gui;
    UiFrame ui = test::GuiHarness::ui_frame();
    UiRequests requests;
    std::vector<std::string> recent;
    MenuFixture() {
        // requests and recent are members read on each pass, so a test can change recent before
        // opening a menu.
        gui.set_body([this] { show_menu_bar_panel(ui, 32, requests, recent); });
        gui.pass();
    }
    // After the click, the extra pass lays out the open menu's items so that item() can find them.
    void open(const char* menu) {
        gui.click_item(menu);
        gui.pass();
    }
};

TEST(MenuBar, AnItemSetsOnlyItsRequestAndClosesTheMenu) {
    MenuFixture menus;
    menus.open("File");
    ASSERT_TRUE(menus.gui.item("Save"));
    menus.gui.click_item("Save");
    for (bool UiRequests::*field : ALL_FLAGS)
        EXPECT_EQ(menus.requests.*field, field == &UiRequests::save_requested);
    EXPECT_FALSE(menus.requests.open_recent);
    // One more pass lets the menu close after the click, so Save is no longer drawn.
    menus.gui.pass();
    EXPECT_FALSE(menus.gui.item("Save"));  // the menu closed
}

TEST(MenuBar, EveryItemSetsItsField) {
    struct Case {
        const char* menu;
        const char* item;
        bool UiRequests::*field;
    } cases[] = {
        {"File", "New", &UiRequests::new_requested},
        {"File", "Open", &UiRequests::open_requested},
        {"File", "Save As", &UiRequests::save_as_requested},
        {"File", "Export", &UiRequests::export_image_requested},
        {"File", "Export SVG", &UiRequests::export_svg_requested},
        {"Options", "Preferences", &UiRequests::preferences_requested},
        {"Keybindings", "Edit Keybindings", &UiRequests::edit_keybindings_requested},
        {"Help", "Report Bug", &UiRequests::report_bug_requested},
        {"Help", "Check for Updates", &UiRequests::check_updates_requested},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps requests set by earlier cases out of the check.
        MenuFixture menus;
        menus.open(c.menu);
        menus.gui.click_item(c.item);
        EXPECT_TRUE(menus.requests.*c.field) << c.item;
    }
}

TEST(MenuBar, RecentProjectLabels) {
    struct Case {
        const char* path;
        const char* label;
    } cases[] = {{"/home/ann/art/cat.tamsk", "cat.tamsk"}, {"cat.tamsk", "cat.tamsk"}, {"/", "Unknown"},
                 {"/home/ann/..", "Unknown"},               {"/home/ann/art/", "art"},  {"a##b.tamsk", "a##b.tamsk"}};
    // The label is the last path part, or the folder name after a trailing slash. "/" and a path
    // ending in ".." give "Unknown". "##" is shown as it stands.
    for (const Case& c : cases) EXPECT_EQ(recent_project_label(c.path), c.label) << c.path;
}

TEST(MenuBar, OpenRecentOffersTheProjectsThatExist) {
    test::TempDir dir;
    test::write_file(dir / "cat.tamsk", "{}");
    test::write_file(dir / "dog.tamsk", "{}");
    MenuFixture menus;
    // gone.tamsk is never written, so only dog and cat are offered, in the list's order.
    menus.recent = {(dir / "dog.tamsk").string(), (dir / "gone.tamsk").string(), (dir / "cat.tamsk").string()};
    menus.open("File");
    menus.gui.move_mouse(menus.gui.centre_of("Open Recent"));
    // Hovering "Open Recent" needs a few passes before its submenu opens and lays out its entries.
    menus.gui.passes(3);
    const auto& items = menus.gui.items();
    ASSERT_GE(items.size(), 2u);
    std::vector<test::GuiItem> entries;
    for (const auto& item : items)
        if (item.label == "##recent") entries.push_back(item);
    ASSERT_EQ(entries.size(), 2u);  // dog, then cat
    EXPECT_LT(entries[0].rect.Min.y, entries[1].rect.Min.y);
    // The pointer first moves within the submenu at the first entry's height, then the click lands
    // on the second entry.
    menus.gui.move_mouse({entries[1].rect.GetCenter().x, entries[0].rect.GetCenter().y});
    menus.gui.click(entries[1].rect.GetCenter());
    ASSERT_TRUE(menus.requests.open_recent);
    EXPECT_EQ(*menus.requests.open_recent, dir / "cat.tamsk");
    EXPECT_FALSE(menus.requests.open_requested);
}

TEST(MenuBar, OpenRecentWithNothingToOffer) {
    test::TempDir dir;
    test::GuiHarness gui;
    // Both an empty list and a list whose only file does not exist show the placeholder and no
    // entry.
    for (const std::vector<std::string>& recent : {std::vector<std::string>{}, {(dir / "deleted.tamsk").string()}}) {
        std::optional<std::filesystem::path> open_recent;
        std::string text;
        gui.set_body([&] {
            ImGui::Begin("Menu");
            text = test::captured_text([&] { show_recent_projects_menu(open_recent, recent); });
            ImGui::End();
        });
        gui.pass();
        EXPECT_EQ(text, "No recent projects");
        EXPECT_FALSE(gui.item("##recent"));
    }
}

}  // namespace
