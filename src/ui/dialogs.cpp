/*
 * Draws the bodies of the bug-report, update and unsaved-changes windows with Dear ImGui, each
 * inside a window the caller has already begun. Edit fields write straight into the caller's
 * strings and flags. Each button only sets its bool to true on the frame it is clicked, so the
 * caller must read and reset these requests. The *_window wrappers wrap the body in a group so it
 * lays out as one item. While an update downloads, a spinner replaces the update buttons.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "ui/style.h"
#include "ui/text_edit.h"

namespace {

// Vertical gap of `points`, made as an invisible item of zero width.
void space(float points) { ImGui::Dummy({0, points}); }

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
    plain_label("Help us improve Tamsk by reporting bugs you encounter.");
    space(10);
    plain_label("Title:");
    edit_line(ui, "##bug_title", bug_report_title);
    space(10);
    plain_label("Description:");
    // Ten text lines plus the frame's top and bottom padding, e.g. 16-point lines and 3 points of
    // padding give 10*16 + 2*3 = 166 points; the width takes all remaining room.
    const float rows = 10 * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y;
    edit_multiline(ui, "##bug_description", bug_report_description, {ImGui::GetContentRegionAvail().x, rows});
    space(10);
    ImGui::Checkbox("Include screenshot", &include_screenshot);
    space(10);
    show_bug_report_buttons(bug_report_submit, bug_report_cancel);
}

void show_bug_report_buttons(bool& bug_report_submit, bool& bug_report_cancel) {
    if (ImGui::Button("Submit")) bug_report_submit = true;
    same_line_if_room(button_width("Cancel"));
    if (ImGui::Button("Cancel")) bug_report_cancel = true;
}

float bug_report_min_width() {
    // The check box is its square (one frame height), the inner gap and its label; the widest of
    // it and the two buttons sets the minimum.
    const float check_box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                            ImGui::CalcTextSize("Include screenshot").x;
    return window_width_for(std::max({check_box, button_width("Submit"), button_width("Cancel")}));
}

const char* update_window_title(const UpdateInfo& update_info) {
    return update_info.needs_update ? "Update Available" : "Software Update";
}

void show_update_window(const UiFrame& ui, const UpdateInfo& update_info, bool update_downloading,
                        const std::optional<std::string>& update_error, bool& update_install, bool& update_dismiss) {
    ImGui::BeginGroup();
    show_update_details(ui, update_info, update_downloading, update_error, update_install, update_dismiss);
    ImGui::EndGroup();
}

void show_update_details(const UiFrame& ui, const UpdateInfo& update_info, bool update_downloading,
                         const std::optional<std::string>& update_error, bool& update_install, bool& update_dismiss) {
    // The heading follows needs_update; the current version line below is shown in both cases.
    if (update_info.needs_update) {
        heading_label(ui, fmt::format("Version {} is available!", update_info.latest_version).c_str());
    } else {
        heading_label(ui, "You're up to date!");
        plain_label(fmt::format("Version {} is the latest version.", update_info.current_version).c_str());
    }
    plain_label(fmt::format("Current version: {}", update_info.current_version).c_str());
    space(10);

    plain_label("Release Notes:");
    ImGui::Separator();
    // Long notes scroll inside at most 200 points; the buttons stay in view below.
    ImGui::SetNextWindowSizeConstraints({0, 0}, {FLT_MAX, 200});
    // Notes wrap at 25 font sizes, so with AutoResizeX the child's width follows the wrapped text
    // up to that limit.
    const float wrap = 25 * ImGui::GetFontSize();
    if (ImGui::BeginChild("##release_notes", {0, 0}, ImGuiChildFlags_AutoResizeX | ImGuiChildFlags_AutoResizeY)) {
        ImGui::PushTextWrapPos(wrap);
        ImGui::TextUnformatted(update_info.release_notes.c_str());
        ImGui::PopTextWrapPos();
    }
    // EndChild runs whether or not BeginChild returned true, as the toolkit requires.
    ImGui::EndChild();
    space(10);

    if (update_error) {
        // The error line is drawn in opaque red, and the colour is popped straight after it.
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
        plain_label(fmt::format("Error: {}", *update_error).c_str());
        ImGui::PopStyleColor();
        space(10);
    }
    show_update_buttons(update_downloading, update_info, update_install, update_dismiss);
}

namespace {

// A turning arc, one text line high, as long as something runs.
void spinner() {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({size, size});
    // One point under half the line height, so the 2-point stroke stays within the square reserved
    // by Dummy.
    const float radius = size * 0.5f - 1;
    const ImVec2 centre{at.x + size * 0.5f, at.y + size * 0.5f};
    // The start turns 4 radians per second of toolkit time, and the arc spans 4 of the circle's 2π
    // radians, drawn with 16 segments.
    const float start = static_cast<float>(ImGui::GetTime()) * 4.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.0f, 16);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

}  // namespace

void show_update_buttons(bool update_downloading, const UpdateInfo& update_info, bool& update_install,
                         bool& update_dismiss) {
    // While downloading, the spinner and label replace both buttons, so no install or dismiss
    // request can be raised.
    if (update_downloading) {
        spinner();
        ImGui::SameLine();
        plain_label("Downloading update...");
        return;
    }
    // With nothing newer, the same update_install request is raised under the label "Reinstall",
    // and dismiss reads "Close".
    if (ImGui::Button(update_info.needs_update ? "Download & Install" : "Reinstall")) update_install = true;
    same_line_if_room(button_width(update_info.needs_update ? "Later" : "Close"));
    if (ImGui::Button(update_info.needs_update ? "Later" : "Close")) update_dismiss = true;
}

void show_unsaved_changes_dialog(UnsavedChangesChoice& unsaved_choice) {
    plain_label("You have unsaved changes. Do you want to save?");
    show_unsaved_changes_buttons(unsaved_choice);
}

void show_unsaved_changes_buttons(UnsavedChangesChoice& unsaved_choice) {
    // Each choice sets its own flag, and none is cleared here.
    if (ImGui::Button("Save")) unsaved_choice.save = true;
    same_line_if_room(button_width("Don't Save"));
    if (ImGui::Button("Don't Save")) unsaved_choice.dont_save = true;
    same_line_if_room(button_width("Cancel"));
    if (ImGui::Button("Cancel")) unsaved_choice.cancel = true;
}
