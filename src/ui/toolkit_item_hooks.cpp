// Built into the toolkit's own library: the toolkit calls these hooks by name.
#include "ui/toolkit_item_hooks.h"

#include <imgui_internal.h>

// Stores the recorder in the context's test-engine slot and enables item hooks only for a non-null
// recorder, so passing null stops the reports.
void set_gui_item_recorder(ImGuiContext* context, const GuiItemRecorder* recorder) {
    context->TestEngine = const_cast<GuiItemRecorder*>(recorder);
    context->TestEngineHookItems = recorder != nullptr;
}

// Forwards an added item's id and rectangle only while a recorder with an item_added callback is
// set; the last-item data is ignored.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*) {
    if (auto* r = static_cast<GuiItemRecorder*>(ctx->TestEngine); r && r->item_added) r->item_added(r->user, id, bb);
}

// Skips items without a label as well as recorders without an item_labelled callback.
void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags) {
    if (auto* r = static_cast<GuiItemRecorder*>(ctx->TestEngine); r && r->item_labelled && label)
        r->item_labelled(r->user, id, label);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

// Supplies no debug label for any item.
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
