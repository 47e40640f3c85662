#pragma once
// The Keybindings Editor: the sixteen actions under their category headings, each with its
// binding and the buttons to capture a new combination or clear it, then Reset, Save and Close.
// The window body only reports what was asked for; the GUI pass applies it right after.
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "keybindings.h"
#include "ui/ui_frame.h"

// One pass's requests of the editor, all empty at the start of the pass.
struct KeybindingsEditorActions {
    std::optional<std::pair<Action, KeyCombo>> captured;
    std::optional<Action> cleared;
    bool reset = false;
    bool save = false;
    bool close = false;
};

// The window body, drawn inside the "Keybindings Editor" window the GUI pass opens.
KeybindingsEditorActions show_keybindings_editor_window(const UiFrame& ui, const KeyBindings& bindings,
                                                        bool& capturing_key, std::optional<Action>& capture_action,
                                                        std::string& capture_text);

// However a capture ends (a combination taken here or by the event handler, the capture button,
// Close), nothing waits for a key any more and the button reads "Edit" again.
void end_key_capture(bool& capturing_key, std::optional<Action>& capture_action, std::string& capture_text);

// The narrowest the window can be with each button whole (the longest capture caption included).
float keybindings_editor_min_width();

// Applies the requests in order: captured, cleared, reset, save (a failure prints one line to
// standard error), close.
void apply_keybindings_editor_actions(const KeybindingsEditorActions& actions, KeyBindings& bindings,
                                      bool& show_keybindings_editor, bool& capturing_key,
                                      std::optional<Action>& capture_action, std::string& capture_text);

// The key code a capture stores for a key the GUI reports (a letter by the key that types it):
// the arrows, Escape, A to Z and F1 to F12; none for every other key.
std::optional<KeyCode> capture_key_code(ImGuiKey key);
