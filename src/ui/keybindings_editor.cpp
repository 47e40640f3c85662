/*
 * Draws the body of the Keybindings Editor window and applies what it reports. The body shows help
 * text, then a scrolling list built from a fixed table of rows under category headings, then the
 * Reset, Save and Close buttons. Each row shows its binding with an Edit button and a Clear
 * button. Clicking Edit puts the three capture references into capture mode. While that row is
 * capturing, each pass reads the held keys and this pass's input events and ends the capture at an
 * accepted key press. Nothing is changed while drawing: the window returns
 * KeybindingsEditorActions, and apply_keybindings_editor_actions carries them out afterwards.
 */
#include "ui/keybindings_editor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "ui/style.h"
#include "platform/console.h"

namespace {

struct KeybindingRow {
    Action action;
    const char* category;
    const char* text;
};

// The editor starts a heading whenever a row's category differs from the row before it, so rows of
// one category must stay together or their heading repeats.
constexpr std::array<KeybindingRow, 16> ROWS = {{
    {Action::NewDocument, "File", "New Document"},
    {Action::OpenDocument, "File", "Open Document"},
    {Action::SaveDocument, "File", "Save Document"},
    {Action::SaveDocumentAs, "File", "Save Document As"},
    {Action::ExportDocument, "File", "Export Document"},
    {Action::Quit, "File", "Quit Application"},
    {Action::Undo, "Edit", "Undo"},
    {Action::Redo, "Edit", "Redo"},
    {Action::SelectBrushTool, "Tools", "Select Brush Tool"},
    {Action::SelectEraseTool, "Tools", "Select Erase Tool"},
    {Action::SelectColorPickerTool, "Tools", "Select Color Picker Tool"},
    {Action::IncreaseBrushSize, "Brush", "Increase Brush Size"},
    {Action::DecreaseBrushSize, "Brush", "Decrease Brush Size"},
    {Action::Pan, "View", "Pan View"},
    {Action::IncreaseGuiScale, "View", "Increase GUI Scale"},
    {Action::DecreaseGuiScale, "View", "Decrease GUI Scale"},
}};

// The editor's capture state, as the pass hands it over.
struct CaptureState {
    // References into the pass's own state; a CaptureState only lives for one call, so ending a
    // capture writes straight back to the caller.
    bool& capturing_key;
    std::optional<Action>& capture_action;
    std::string& capture_text;

    void end() { end_key_capture(capturing_key, capture_action, capture_text); }
};

struct HeldModifiers {
    bool ctrl = false, shift = false, alt = false, command = false;
};

// Which modifier a key event of the GUI's input stream changes, if any.
bool* modifier_of(ImGuiKey key, HeldModifiers& held) {
    // Returns a pointer into `held` so the caller can set the flag a modifier event changes; every
    // other key gives null.
    switch (key) {
        case ImGuiMod_Ctrl: return &held.ctrl;
        case ImGuiMod_Shift: return &held.shift;
        case ImGuiMod_Alt: return &held.alt;
        case ImGuiMod_Super: return &held.command;
        default: return nullptr;
    }
}

void show_keybindings_help() {
    ImGui::BeginGroup();
    plain_label("Click 'Edit' next to an action, then press your desired key combination.");
    plain_label("You can use Ctrl, Shift, Alt, and/or Cmd with any key.");
    plain_label("The button will show modifiers in real-time as you hold them.");
    ImGui::EndGroup();
}

// The press of an accepted key ends the capture with that combination; Command counts as Control.
void capture_press(Action action, ImGuiKey key, const HeldModifiers& held, CaptureState& state,
                   KeybindingsEditorActions& actions) {
    // A key with no capture code, such as a digit, is ignored and the capture goes on. Command
    // folds into Control, so Cmd+S is stored with ctrl set.
    auto code = capture_key_code(key);
    if (!code) return;
    actions.captured = {action, KeyCombo{held.ctrl || held.command, held.shift, held.alt, *code}};
    state.end();
}

void run_capture_step(Action action, CaptureState& state, KeybindingsEditorActions& actions) {
    const ImGuiIO& io = ImGui::GetIO();
    const HeldModifiers now{io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};

    // A key held since before this pass only repeats; its press is not in this pass's events.
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; ++k) {
        auto key = static_cast<ImGuiKey>(k);
        if (capture_key_code(key) && ImGui::GetKeyData(key)->DownDuration > 0.0f && ImGui::IsKeyPressed(key, true))
            capture_press(action, key, now, state, actions);
    }

    // This pass's events in order, each press with the modifiers held at that moment: undo the
    // pass's modifier changes to start from where the pass began.
    const ImVector<ImGuiInputEvent>& events = ImGui::GetCurrentContext()->InputEventsTrail;
    // Walking the trail backwards sets each modifier to the opposite of its event, so the earliest
    // event decides and `held` ends at the state before the pass. Example: Ctrl goes down in this
    // pass, so now.ctrl is true; the backward walk sets it false, and the forward walk sets it
    // true again before a later S press, which then counts as Ctrl+S.
    HeldModifiers held = now;
    for (int i = events.Size - 1; i >= 0; --i) {
        if (events[i].Type != ImGuiInputEventType_Key) continue;
        if (bool* mod = modifier_of(events[i].Key.Key, held)) *mod = !events[i].Key.Down;
    }
    for (const ImGuiInputEvent& e : events) {
        if (e.Type != ImGuiInputEventType_Key) continue;
        if (bool* mod = modifier_of(e.Key.Key, held)) {
            *mod = e.Key.Down;
        } else if (e.Key.Down) {
            // If several accepted presses occur in one pass, each overwrites actions.captured, so
            // the last one wins.
            capture_press(action, e.Key.Key, held, state, actions);
        }
    }

    std::string text;
    // The caption lists the modifiers held now; Ctrl and Shift give "Ctrl+Shift+?", and none gives
    // "Press key...".
    for (auto [on, name] : {std::pair{now.ctrl, "Ctrl"}, std::pair{now.shift, "Shift"}, std::pair{now.alt, "Alt"},
                            std::pair{now.command, "Cmd"}}) {
        if (on) text += fmt::format("{}+", name);
    }
    state.capture_text = text.empty() ? "Press key..." : text + "?";
}

// The right-hand part of a row: Clear, Edit or the capture button, then the binding, laid out
// from the right edge. Where the row has no room for them beside its label they go on the rows
// below it, from the left, in the order they read.
void show_binding_button(Action action, const KeyBindings& bindings, CaptureState& state,
                         KeybindingsEditorActions& actions) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool capturing = state.capturing_key && state.capture_action == action;
    // The capture text stays empty until run_capture_step first fills it, which happens after this
    // button is drawn, so the first capturing pass reads "Waiting...".
    const std::string caption = !capturing ? "Edit" : state.capture_text.empty() ? "Waiting..." : state.capture_text;
    auto combo = bound_combo(bindings, action);
    const std::string binding = combo ? binding_display_text(*combo) : "Not bound";

    auto clear = [&] {
        if (ImGui::Button("Clear")) actions.cleared = action;
    };
    auto edit = [&] {
        if (capturing) {
            // A fixed id: the caption changes while the button is pressed.
            if (ImGui::Button((caption + "###capture").c_str())) state.end();
            run_capture_step(action, state, actions);
        } else if (ImGui::Button("Edit")) {
            state.capture_action = action;
            state.capturing_key = true;
            state.capture_text.clear();
        }
    };
    auto label = [&] { ImGui::TextUnformatted(binding.c_str()); };

    const float widths[] = {button_width("Clear"), button_width(caption.c_str()), ImGui::CalcTextSize(binding.c_str()).x};
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Right edge of the label just drawn, moved from screen space into window content space (minus
    // window position, plus scroll), the same space GetContentRegionMax uses.
    const float row_text_end = ImGui::GetItemRectMax().x - window->Pos.x + window->Scroll.x;
    const float right = ImGui::GetContentRegionMax().x;
    // Three widths and three spacings, counting the gap after the label. Example: label ends at
    // 200, widths 60+50+80, spacing 8, so 200+190+24=414, which fits when right is 500.
    if (row_text_end + widths[0] + widths[1] + widths[2] + 3 * style.ItemSpacing.x <= right) {
        // Items are placed from the right edge leftwards: Clear first, then the Edit or capture
        // button, then the binding text.
        float x = right;
        auto place_next = [&](float width) {
            x -= width;
            ImGui::SameLine(x);
            x -= style.ItemSpacing.x;
        };
        place_next(widths[0]);
        clear();
        place_next(widths[1]);
        edit();
        place_next(widths[2]);
        label();
        return;
    }
    // No room: the binding, the Edit or capture button and Clear follow in reading order, each
    // joining the line only where same_line_if_room finds space.
    ImGui::AlignTextToFramePadding();
    label();
    same_line_if_room(widths[1]);
    edit();
    same_line_if_room(widths[0]);
    clear();
}

void show_keybinding_row(const KeybindingRow& row, const KeyBindings& bindings, CaptureState& state,
                         KeybindingsEditorActions& actions) {
    // Scoping by action keeps the same-labelled Edit and Clear buttons of different rows apart.
    ImGui::PushID(static_cast<int>(row.action));
    ImGui::AlignTextToFramePadding();
    plain_label(row.text);
    show_binding_button(row.action, bindings, state, actions);
    ImGui::PopID();
}

// The button wrapping here must match the row count that show_keybindings_editor_window predicts
// for its footer.
void show_keybindings_buttons(bool& reset, bool& save, bool& close) {
    if (ImGui::Button("Reset to Defaults")) reset = true;
    same_line_if_room(button_width("Save"));
    if (ImGui::Button("Save")) save = true;
    same_line_if_room(button_width("Close"));
    if (ImGui::Button("Close")) close = true;
}

}  // namespace

void end_key_capture(bool& capturing_key, std::optional<Action>& capture_action, std::string& capture_text) {
    capture_action.reset();
    capturing_key = false;
    capture_text.clear();
}

float keybindings_editor_min_width() {
    // The window must fit the widest of the Reset button and the longest capture caption, which
    // holds all four modifiers.
    return window_width_for(std::max(button_width("Reset to Defaults"), button_width("Ctrl+Shift+Alt+Cmd+?")));
}

std::optional<KeyCode> capture_key_code(ImGuiKey key) {
    // Letters and function keys map by their offset into the range. Example: ImGuiKey_C lies two
    // past ImGuiKey_A, so it gives the code two past KeyCode::KeyA.
    if (key >= ImGuiKey_A && key <= ImGuiKey_Z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (key - ImGuiKey_A));
    if (key >= ImGuiKey_F1 && key <= ImGuiKey_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (key - ImGuiKey_F1));
    switch (key) {
        case ImGuiKey_DownArrow: return KeyCode::ArrowDown;
        case ImGuiKey_LeftArrow: return KeyCode::ArrowLeft;
        case ImGuiKey_RightArrow: return KeyCode::ArrowRight;
        case ImGuiKey_UpArrow: return KeyCode::ArrowUp;
        case ImGuiKey_Escape: return KeyCode::Escape;
        default: return std::nullopt;
    }
}

KeybindingsEditorActions show_keybindings_editor_window(const UiFrame& ui, const KeyBindings& bindings,
                                                        bool& capturing_key, std::optional<Action>& capture_action,
                                                        std::string& capture_text) {
    KeybindingsEditorActions actions;
    CaptureState state{capturing_key, capture_action, capture_text};

    show_keybindings_help();
    ImGui::Separator();

    // The list takes the window's height but for the separator and the button row below it.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The button row wraps as its buttons do in show_keybindings_buttons.
    int button_rows = 1;
    // Simulates how the buttons wrap: each further caption goes on the current row if it ends
    // within row_right_edge, else it starts a new row.
    float row_end = ImGui::GetCursorPosX() + button_width("Reset to Defaults");
    for (const char* caption : {"Save", "Close"}) {
        const float next = row_end + style.ItemSpacing.x + button_width(caption);
        if (next <= row_right_edge()) {
            row_end = next;
        } else {
            ++button_rows;
            row_end = ImGui::GetCursorPosX() + button_width(caption);
        }
    }
    // Reserved height is two spacings around the separator, one point for its line, and the button
    // rows with the spacing between them. Example: two rows, spacing 4, frame height 20 gives
    // 8+1+40+4=53. A negative height tells the child to leave that much room below it.
    const float footer = 2.0f * style.ItemSpacing.y + 1.0f + button_rows * ImGui::GetFrameHeight() +
                         (button_rows - 1) * style.ItemSpacing.y;
    if (ImGui::BeginChild("bindings", ImVec2(0.0f, -footer))) {
        // Starting with no category forces a separator and heading before the first row.
        const char* category = nullptr;
        for (const KeybindingRow& row : ROWS) {
            if (!category || std::string_view(category) != row.category) {
                ImGui::Separator();
                heading_label(ui, row.category);
                category = row.category;
            }
            show_keybinding_row(row, bindings, state, actions);
        }
    }
    // EndChild runs whatever BeginChild returned, as the toolkit requires.
    ImGui::EndChild();

    ImGui::Separator();
    show_keybindings_buttons(actions.reset, actions.save, actions.close);
    return actions;
}

void apply_keybindings_editor_actions(const KeybindingsEditorActions& actions, KeyBindings& bindings,
                                      bool& show_keybindings_editor, bool& capturing_key,
                                      std::optional<Action>& capture_action, std::string& capture_text) {
    // Requests are applied in a fixed order. A Reset in the same pass overrides a capture or a
    // clear, and Save writes whatever those steps leave.
    if (actions.captured) set_key_binding(bindings, actions.captured->first, actions.captured->second);
    if (actions.cleared) clear_key_binding(bindings, *actions.cleared);
    if (actions.reset) reset_key_bindings(bindings);
    if (actions.save) {
        if (auto saved = save_keybindings_config(bindings.config); !saved)
            platform::print_line(stderr, "Failed to save keybindings: {}", saved.error().message());
    }
    // Closing also ends any capture, so the editor reopens with every button reading "Edit".
    if (actions.close) {
        show_keybindings_editor = false;
        CaptureState{capturing_key, capture_action, capture_text}.end();
    }
}
