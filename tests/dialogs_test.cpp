// The Report a Bug and Unsaved Changes dialogs: fields edited in place, buttons as requests.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "ui/dialogs.h"

namespace {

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
    gui.pass();
    gui.click_item("##bug_title");
    gui.type("Eraser skips");
    gui.key(ImGuiKey_Enter);
    EXPECT_EQ(title, "Eraser skips");
    EXPECT_FALSE(submit || cancel);

    gui.click_item("##bug_description");
    gui.type("Line one");
    gui.key(ImGuiKey_Enter);
    gui.type("Line two");
    EXPECT_EQ(description, "Line one\nLine two");
    // Ten rows high, as wide as the window's content.
    const ImRect box = gui.item("##bug_description")->rect;
    EXPECT_GT(box.GetHeight(), 10 * ImGui::GetTextLineHeight());

    gui.click_item("Include screenshot");
    EXPECT_FALSE(include_screenshot);
    gui.click_item("Submit");
    EXPECT_TRUE(submit);
    EXPECT_FALSE(cancel);
    gui.click_item("Cancel");
    EXPECT_TRUE(cancel);
}

TEST(UnsavedChangesDialog, EachButtonSetsOnlyItsAnswer) {
    struct Case {
        const char* button;
        bool UnsavedChangesChoice::*answer;
    } cases[] = {{"Save", &UnsavedChangesChoice::save},
                 {"Don't Save", &UnsavedChangesChoice::dont_save},
                 {"Cancel", &UnsavedChangesChoice::cancel}};
    for (const Case& c : cases) {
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

}  // namespace
