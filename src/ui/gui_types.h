#pragma once
// What the GUI and the application core hand each other: the canvas tool the Tools window edits,
// and one frame's requests, which the core carries out right after the pass.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "document_manager.h"

enum class Tool : std::uint8_t { Brush, Erase, ColorPicker };

// What the Unsaved Changes dialog guards.
enum class PromptIntent : std::uint8_t { New, Open, Quit, None };

// The Unsaved Changes dialog's answer in one frame.
struct UnsavedChangesChoice {
    bool save = false;
    bool dont_save = false;
    bool cancel = false;
};

// One frame's requests of the menus, dialogs and the Layers window; all clear when it starts.
struct UiRequests {
    std::optional<LayerPanelActions> layer_actions;
    bool new_requested = false;
    bool open_requested = false;
    std::optional<std::filesystem::path> open_recent;
    bool save_requested = false;
    bool save_as_requested = false;
    bool export_image_requested = false;
    bool export_svg_requested = false;
    bool preferences_requested = false;
    bool edit_keybindings_requested = false;
    bool report_bug_requested = false;
    bool check_updates_requested = false;
    bool bug_report_submit = false;
    bool bug_report_cancel = false;
    bool update_install = false;
    bool update_dismiss = false;
    UnsavedChangesChoice unsaved_choice;
};
