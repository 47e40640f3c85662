// The Report a Bug and Unsaved Changes dialogs: fields edited in place, buttons as requests.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "ui/dialogs.h"

namespace {

// The body runs on every pass of the harness and writes into these locals by reference; the fixed
// position and size give the description box a known width to fill.
TEST(BugReportWindow, EditsTheFieldsAndOnlySubmitSubmits) {
    test::GuiHarness gui;
    const UiFrame ui = test::GuiHarness::ui_frame();
    std::string title, description;
    bool include_screenshot = true, submit = false, cancel = false;
    gui.set_body([&] {
        ImGui::SetNextWindowPos({50, 50});
        ImGui::SetNextWindowSize({500, 500});
        ImGui::Begin("Report a Bug");
        show_bug_report_window(ui, title, description, include_screenshot, submit, cancel);
        ImGui::End();
    });
    // One pass lays out the window so its items can be found before the first click.
    gui.pass();
    gui.click_item("##bug_title");
    gui.type("Eraser skips");
    // Enter in the single-line title field must neither submit nor cancel, as checked just below.
    gui.key(ImGuiKey_Enter);
    EXPECT_EQ(title, "Eraser skips");
    EXPECT_FALSE(submit || cancel);

    gui.click_item("##bug_description");
    gui.type("Line one");
    // In the multi-line description Enter adds a newline instead of ending the edit, which gives
    // the two-line text expected.
    gui.key(ImGuiKey_Enter);
    gui.type("Line two");
    EXPECT_EQ(description, "Line one\nLine two");
    // Ten rows high, as wide as the window's content.
    const ImRect box = gui.item("##bug_description")->rect;
    EXPECT_GT(box.GetHeight(), 10 * ImGui::GetTextLineHeight());

    // include_screenshot starts true, so one click on the checkbox clears it.
    gui.click_item("Include screenshot");
    EXPECT_FALSE(include_screenshot);
    gui.click_item("Submit");
    EXPECT_TRUE(submit);
    EXPECT_FALSE(cancel);
    // Cancel comes after Submit, so only the change of cancel to true is checked here.
    gui.click_item("Cancel");
    EXPECT_TRUE(cancel);
}

TEST(UnsavedChangesDialog, EachButtonSetsOnlyItsAnswer) {
    struct Case {
        const char* button;
        // A pointer to a bool member, so one loop can check that each button sets its own answer
        // and leaves the other two false.
        bool UnsavedChangesChoice::*answer;
    } cases[] = {{"Save", &UnsavedChangesChoice::save},
                 {"Don't Save", &UnsavedChangesChoice::dont_save},
                 {"Cancel", &UnsavedChangesChoice::cancel}};
    for (const Case& c : cases) {
        // A fresh harness and choice for each case, so an answer set by an earlier click cannot
        // carry over.
        test::GuiHarness gui;
        UnsavedChangesChoice choice;
        gui.set_body([&] {
            ImGui::Begin("Unsaved Changes");
            show_unsaved_changes_dialog(choice);
            ImGui::End();
        });
        gui.passes(2);  // a new window without a size is measured in its first pass
        gui.click_item(c.button);
        for (auto field : {&UnsavedChangesChoice::save, &UnsavedChangesChoice::dont_save, &UnsavedChangesChoice::cancel})
            EXPECT_EQ(choice.*field, field == c.answer) << c.button;
    }
}

// Shared by the update tests: the body reruns on every pass and stores the text drawn by
// show_update_details in text, so a test changes info, downloading or error, runs a pass and then
// reads what that pass drew.
struct UpdateFixture {
    test::GuiHarness gui;
    UiFrame ui = test::GuiHarness::ui_frame();
    // needs_update is true here; the up-to-date test clears it.
    UpdateInfo info{"1.0.0", "1.2.0", true, "Faster eraser.", "2026-12-01", "/download/tamsk", "tamsk", 1000};
    bool downloading = false, install = false, dismiss = false;
    std::optional<std::string> error;
    std::string text;
    UpdateFixture() {
        gui.set_body([this] {
            ImGui::SetNextWindowPos({20, 20});
            ImGui::Begin("Update", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
            text = test::captured_text([&] { show_update_details(ui, info, downloading, error, install, dismiss); });
            ImGui::End();
        });
        gui.passes(2);
    }
};

TEST(UpdateWindow, OfferedUpdate) {
    UpdateFixture update;
    EXPECT_STREQ(update_window_title(update.info), "Update Available");
    EXPECT_NE(update.text.find("Version 1.2.0 is available!"), std::string::npos) << update.text;
    EXPECT_NE(update.text.find("Current version: 1.0.0"), std::string::npos);
    EXPECT_NE(update.text.find("Faster eraser."), std::string::npos);
    update.gui.click_item("Later");
    EXPECT_TRUE(update.dismiss);
    EXPECT_FALSE(update.install);
    update.gui.click_item("Download & Install");
    EXPECT_TRUE(update.install);
}

TEST(UpdateWindow, UpToDateWhateverTheVersionsSay) {
    UpdateFixture update;
    // Only needs_update decides the wording: latest_version is set higher, yet the window must
    // still say up to date and name the current 1.0.0.
    update.info.needs_update = false;
    update.info.latest_version = "9.9.9";
    // text holds what the previous pass drew, so a pass is needed after changing the fields.
    update.gui.pass();
    EXPECT_STREQ(update_window_title(update.info), "Software Update");
    EXPECT_NE(update.text.find("You're up to date!"), std::string::npos);
    EXPECT_NE(update.text.find("Version 1.0.0 is the latest version."), std::string::npos);
    EXPECT_FALSE(update.gui.item("Download & Install"));
    update.gui.click_item("Reinstall");
    EXPECT_TRUE(update.install);
    update.gui.click_item("Close");
    EXPECT_TRUE(update.dismiss);
}

TEST(UpdateWindow, ErrorAboveTheButtonsAndNoButtonsWhileDownloading) {
    UpdateFixture update;
    update.error = "Update failed: no space";
    update.gui.pass();
    const std::size_t error_at = update.text.find("Error: Update failed: no space");
    ASSERT_NE(error_at, std::string::npos);
    // The error comes earlier in the captured text than the install button's label, so it is drawn
    // above the buttons.
    EXPECT_LT(error_at, update.text.find("Download & Install"));

    update.downloading = true;
    update.gui.pass();
    EXPECT_NE(update.text.find("Downloading update..."), std::string::npos);
    EXPECT_FALSE(update.gui.item("Download & Install"));
    EXPECT_FALSE(update.gui.item("Later"));
}

TEST(UpdateWindow, LongNotesScrollAndTheButtonsStayInView) {
    UpdateFixture update;
    // Two hundred lines of notes, far more than fit in 200 pixels, so the notes region has to
    // scroll.
    for (int i = 0; i < 200; ++i) update.info.release_notes += "Another fix.\n";
    update.gui.passes(3);
    ImGuiWindow* notes = nullptr;
    // The notes region is found by searching every window of the context for a name containing
    // release_notes.
    for (ImGuiWindow* w : update.gui.context()->Windows)
        if (std::string_view(w->Name).find("release_notes") != std::string_view::npos) notes = w;
    ASSERT_TRUE(notes);
    EXPECT_LE(notes->Size.y, 200);
    EXPECT_GT(notes->ScrollMax.y, 0);
    const ImRect later = update.gui.item("Later")->rect;
    // Later lies wholly below the notes region and ends above y 720, so long notes do not push the
    // buttons out of view.
    EXPECT_GT(later.Min.y, notes->Pos.y + notes->Size.y);
    EXPECT_LT(later.Max.y, 720);
}

}  // namespace
