#pragma once
// The bodies of the "Report a Bug", update and "Unsaved Changes" windows: edit fields bound to
// the application's fields, and buttons that raise one-frame requests.
#include <string>

#include "app/tamsk_app.h"
#include "ui/ui_frame.h"

void show_bug_report_window(const UiFrame& ui, std::string& bug_report_title, std::string& bug_report_description,
                            bool& include_screenshot, bool& bug_report_submit, bool& bug_report_cancel);
void show_bug_report_form(const UiFrame& ui, std::string& bug_report_title, std::string& bug_report_description,
                          bool& include_screenshot, bool& bug_report_submit, bool& bug_report_cancel);
void show_bug_report_buttons(bool& bug_report_submit, bool& bug_report_cancel);

void show_unsaved_changes_dialog(UnsavedChangesChoice& unsaved_choice);
void show_unsaved_changes_buttons(UnsavedChangesChoice& unsaved_choice);
