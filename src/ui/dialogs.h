#pragma once
// The bodies of the "Report a Bug", update and "Unsaved Changes" windows: edit fields bound to
// the application's fields, and buttons that raise one-frame requests.
#include <optional>
#include <string>

#include "auto_update.h"
#include "ui/gui_types.h"
#include "ui/ui_frame.h"

void show_bug_report_window(const UiFrame& ui, std::string& bug_report_title, std::string& bug_report_description,
                            bool& include_screenshot, bool& bug_report_submit, bool& bug_report_cancel);
void show_bug_report_form(const UiFrame& ui, std::string& bug_report_title, std::string& bug_report_description,
                          bool& include_screenshot, bool& bug_report_submit, bool& bug_report_cancel);
void show_bug_report_buttons(bool& bug_report_submit, bool& bug_report_cancel);
// The narrowest the window can be with the check box and each button whole.
float bug_report_min_width();

// The update window's title for the answer it shows.
const char* update_window_title(const UpdateInfo& update_info);
void show_update_window(const UiFrame& ui, const UpdateInfo& update_info, bool update_downloading,
                        const std::optional<std::string>& update_error, bool& update_install, bool& update_dismiss);
void show_update_details(const UiFrame& ui, const UpdateInfo& update_info, bool update_downloading,
                         const std::optional<std::string>& update_error, bool& update_install, bool& update_dismiss);
void show_update_buttons(bool update_downloading, const UpdateInfo& update_info, bool& update_install,
                         bool& update_dismiss);

void show_unsaved_changes_dialog(UnsavedChangesChoice& unsaved_choice);
void show_unsaved_changes_buttons(UnsavedChangesChoice& unsaved_choice);
