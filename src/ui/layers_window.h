#pragma once
// The body of the "Layers" window: the layer list, drag-and-drop reordering, the rename edit and
// the row of layer buttons. It changes nothing itself; the pass's wishes go into `requests`.
#include <cstdint>
#include <vector>

#include "document.h"
#include "document_manager.h"
#include "ui/gui_types.h"
#include "ui/ui_frame.h"

// The drag-and-drop payload type of a dragged layer row: its position in the list.
inline constexpr const char* LAYER_POSITION_PAYLOAD = "layer_position";

// Runs inside the window the GUI pass opens; replaces `requests.layer_actions` with this pass's record.
void show_layers_window(const UiFrame& ui, const std::vector<Layer>& layers, std::uint64_t active_layer_id,
                        LayerRenameState& rename, UiRequests& requests);
