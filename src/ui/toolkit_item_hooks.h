#pragma once
// The toolkit reports every item it adds to a recorder while one is set, so tests can find a
// widget by its label or identifier. Nothing is recorded in the program, which sets none.
#include <imgui.h>

struct ImRect;

struct GuiItemRecorder {
    void (*item_added)(void* user, ImGuiID id, const ImRect& rect) = nullptr;
    void (*item_labelled)(void* user, ImGuiID id, const char* label) = nullptr;
    void* user = nullptr;
};

// Reports the items of `context` to `recorder` from its next pass on; none stops the reports.
void set_gui_item_recorder(ImGuiContext* context, const GuiItemRecorder* recorder);
