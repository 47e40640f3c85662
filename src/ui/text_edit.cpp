#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic
#include "ui/text_edit.h"

#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

#include "ui/style.h"

namespace {

int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// The toolkit's own cursor is a 1-point line in the text colour on a 0.8 s / 0.4 s blink. It is
// kept in its hidden phase (it shows only in the pass of an edit, where ours covers it), and ours
// is drawn over the field after it, on the blink restarted by every edit or cursor move.
constexpr float HIDDEN_PHASE = 0.9f;

void hide_toolkit_cursor(ImGuiID id) {
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) state->CursorAnim = HIDDEN_PHASE;
}

void draw_text_cursor(const UiFrame& ui, ImGuiID id, ImGuiWindow* text_window, ImVec2 text_origin, ImVec2 scroll) {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (!state || g.ActiveId != id) return;
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID blink_start = ImHashStr("text_cursor_blink", 0, id);
    // A cursor the toolkit restarted in this pass (it dropped below its hidden phase): an edit or a move.
    if (ImGui::IsItemActivated() || state->CursorAnim < HIDDEN_PHASE)
        storage.SetFloat(blink_start, static_cast<float>(g.Time));
    if (!text_cursor_visible(g.Time - storage.GetFloat(blink_start))) return;

    const ImWchar* text = state->TextW.Data;
    const int cursor = std::min(state->Stb.cursor, state->CurLenW);
    int line = 0, line_start = 0;
    for (int i = 0; i < cursor; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    char utf8[1024];
    ImTextStrToUtf8(utf8, sizeof utf8, text + line_start, text + cursor);
    const float x = g.Font->CalcTextSizeA(g.FontSize, FLT_MAX, 0.0f, utf8).x;
    const ImVec2 pos(std::floor(text_origin.x + x - scroll.x), text_origin.y + line * g.FontSize - scroll.y);
    ImDrawList* draw = text_window->DrawList;
    draw->PushClipRect(text_window->InnerClipRect.Min, text_window->InnerClipRect.Max, true);
    draw->AddRectFilled({pos.x, pos.y + 0.5f}, {pos.x + 2.0f, pos.y + g.FontSize - 1.5f},
                        to_u32(text_cursor_color(ui.theme)));
    draw->PopClipRect();
}

// The toolkit puts back the text an edit began with when Escape ends it; here Escape only leaves
// the field, and what was typed stays until the program empties it.
class KeepTextOnEscape {
public:
    KeepTextOnEscape(ImGuiID id, std::string& text) : id_(id), text_(text), was_active_(GImGui->ActiveId == id) {
        if (was_active_) before_ = text;
    }
    void after_edit() {
        if (was_active_ && GImGui->ActiveId != id_ && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) text_ = before_;
    }

private:
    ImGuiID id_;
    std::string& text_;
    bool was_active_;
    std::string before_;
};

}  // namespace

Rgb text_cursor_color(Theme theme) { return theme == Theme::DarkMode ? Rgb{192, 222, 255} : Rgb{0, 83, 125}; }

bool text_cursor_visible(double seconds) { return std::fmod(std::max(seconds, 0.0), 1.0) < 0.5; }

bool edit_line(const UiFrame& ui, const char* id, std::string& text, ImGuiInputTextFlags flags) {
    ScopedTextEditFill fill(ui.theme);
    const ImGuiID item = ImGui::GetID(id);
    hide_toolkit_cursor(item);
    KeepTextOnEscape keep(item, text);
    const bool changed = ImGui::InputText(id, text.data(), text.capacity() + 1,
                                          flags | ImGuiInputTextFlags_CallbackResize, grow_string, &text);
    keep.after_edit();
    const ImRect frame = GImGui->LastItemData.Rect;
    float scroll_x = 0.0f;
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(item)) scroll_x = state->ScrollX;
    draw_text_cursor(ui, item, ImGui::GetCurrentWindow(), frame.Min + ImGui::GetStyle().FramePadding, {scroll_x, 0});
    return changed;
}

bool edit_multiline(const UiFrame& ui, const char* id, std::string& text, ImVec2 size) {
    ScopedTextEditFill fill(ui.theme);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID item = ImGui::GetID(id);
    hide_toolkit_cursor(item);
    KeepTextOnEscape keep(item, text);
    const bool changed = ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, size,
                                                   ImGuiInputTextFlags_CallbackResize, grow_string, &text);
    keep.after_edit();
    // The text lies in a child window of the toolkit's naming, which also scrolls it.
    char name[512];
    ImFormatString(name, sizeof name, "%s/%s_%08X", window->Name, id, item);
    if (ImGuiWindow* child = ImGui::FindWindowByName(name))
        draw_text_cursor(ui, item, child, child->Pos + ImGui::GetStyle().FramePadding, child->Scroll);
    return changed;
}
