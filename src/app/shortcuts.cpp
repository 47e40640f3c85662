// Shortcut dispatch: the action bound to a key press, and the GUI-scale step it can run.
#include <algorithm>

#include "app/tamsk_app.h"

namespace {

// Each press moves the brush size by 5, kept within [1, 100]; for example 98 rises to 100, and 3
// falls to 1.
constexpr float BRUSH_SIZE_STEP = 5.0f;
constexpr float MIN_BRUSH_SIZE = 1.0f;
constexpr float MAX_BRUSH_SIZE = 100.0f;
constexpr float GUI_SCALE_STEP = 0.1f;

}  // namespace

void TamskApp::step_gui_scale(float step) {
    // The inner clamp first brings a stored out-of-range scale back into range, so a single press
    // always steps from a valid value. The outer clamp keeps the result in range, and the new
    // scale is saved straight away.
    settings.gui_scale = clamp_gui_scale(clamp_gui_scale(settings.gui_scale) + step);
    save_settings_reporting(settings);
}

void TamskApp::handle_shortcut(KeyCode key) {
    // While capturing_key is set, no key press runs a shortcut.
    if (capturing_key) return;
    auto action = action_for_key(key_bindings, key, modifiers);
    if (!action) return;
    switch (*action) {
        // New and the Save and Export shortcuts only record the action; it runs after the frame is
        // presented. Open goes straight to the unsaved-changes check instead.
        case Action::NewDocument: pending_file_action = FileAction::New; break;
        case Action::OpenDocument: ask_before_losing_work(PromptIntent::Open); break;
        case Action::SaveDocument: pending_file_action = FileAction::Save; break;
        case Action::SaveDocumentAs: pending_file_action = FileAction::SaveAs; break;
        case Action::ExportDocument: pending_file_action = FileAction::ExportImage; break;
        case Action::Quit: break;  // the event handler treats it as a close request
        case Action::Undo: undo(); break;
        case Action::Redo: redo(); break;
        case Action::SelectBrushTool: tool = Tool::Brush; break;
        case Action::SelectEraseTool: tool = Tool::Erase; break;
        case Action::SelectColorPickerTool: tool = Tool::ColorPicker; break;
        case Action::IncreaseBrushSize: brush_size = std::min(brush_size + BRUSH_SIZE_STEP, MAX_BRUSH_SIZE); break;
        case Action::DecreaseBrushSize: brush_size = std::max(brush_size - BRUSH_SIZE_STEP, MIN_BRUSH_SIZE); break;
        case Action::Pan: break;
        case Action::IncreaseGuiScale: step_gui_scale(GUI_SCALE_STEP); break;
        case Action::DecreaseGuiScale: step_gui_scale(-GUI_SCALE_STEP); break;
    }
}
