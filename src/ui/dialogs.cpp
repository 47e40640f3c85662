#include "ui/dialogs.h"

#include <imgui.h>

#include "ui/style.h"

namespace {

void space(float points) { ImGui::Dummy({0, points}); }

// A text edit over a std::string that grows as the user types.
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

bool edit_line(const char* id, std::string& text) {
    return ImGui::InputText(id, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow_string,
                            &text);
}

bool edit_multiline(const char* id, std::string& text, ImVec2 size) {
    return ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, size, ImGuiInputTextFlags_CallbackResize,
                                     grow_string, &text);
}

}  // namespace

void show_bug_report_window(const UiFrame& ui, std::string& bug_report_title, std::string& bug_report_description,
                            bool& include_screenshot, bool& bug_report_submit, bool& bug_report_cancel) {
    ImGui::BeginGroup();
    show_bug_report_form(ui, bug_report_title, bug_report_description, include_screenshot, bug_report_submit,
                         bug_report_cancel);
    ImGui::EndGroup();
}

void show_bug_report_form(const UiFrame& ui, std::string& bug_report_title, std::string& bug_report_description,
                          bool& include_screenshot, bool& bug_report_submit, bool& bug_report_cancel) {
    ImGui::TextUnformatted("Help us improve Tamsk by reporting bugs you encounter.");
    space(10);
    {
        ScopedTextEditFill fill(ui.theme);
        ImGui::TextUnformatted("Title:");
        edit_line("##bug_title", bug_report_title);
        space(10);
        ImGui::TextUnformatted("Description:");
        const float rows = 10 * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y;
        edit_multiline("##bug_description", bug_report_description, {ImGui::GetContentRegionAvail().x, rows});
    }
    space(10);
    ImGui::Checkbox("Include screenshot", &include_screenshot);
    space(10);
    show_bug_report_buttons(bug_report_submit, bug_report_cancel);
}

void show_bug_report_buttons(bool& bug_report_submit, bool& bug_report_cancel) {
    if (ImGui::Button("Submit")) bug_report_submit = true;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) bug_report_cancel = true;
}

void show_unsaved_changes_dialog(UnsavedChangesChoice& unsaved_choice) {
    ImGui::TextUnformatted("You have unsaved changes. Do you want to save?");
    show_unsaved_changes_buttons(unsaved_choice);
}

void show_unsaved_changes_buttons(UnsavedChangesChoice& unsaved_choice) {
    if (ImGui::Button("Save")) unsaved_choice.save = true;
    ImGui::SameLine();
    if (ImGui::Button("Don't Save")) unsaved_choice.dont_save = true;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) unsaved_choice.cancel = true;
}
