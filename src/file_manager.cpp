/*
 * Moves documents between files and the open DocumentState. open_document loads the layers, sets
 * the active and next layer ids, hands the layers to the state and records the file as recent.
 * save_document only writes the layers out. Each function logs what happened.
 */
#include "file_manager.h"

#include <algorithm>

#include "platform/logging.h"
#include "platform/path_text.h"
#include "recent_projects.h"

namespace {

spdlog::logger& file_log() { return logging::logger("tamsk::file_manager"); }

}  // namespace

bool open_document(std::vector<std::string>& recent_projects, DocumentState& state, const std::filesystem::path& path) {
    auto loaded = load_document_layers(path);
    if (!loaded) {
        file_log().error("Failed to load file: {}", loaded.error().message());
        return false;
    }
    std::vector<Layer>& layers = *loaded;
    // A file with no layers still opens with one layer, id 0, so there is always an active layer;
    // the next id then starts at 1.
    if (layers.empty()) {
        layers.push_back(first_layer());
        state.active_layer_id = 0;
        state.next_layer_id = 1;
    } else {
        state.active_layer_id = layers.back().id;
        state.next_layer_id = unused_layer_id(layers);
    }
    // The state's fields change only after the load has succeeded, so a failed load returns before
    // touching any of them.
    state.drop_drawing(std::move(layers));
    state.current_file_path = path;
    state.has_unsaved_changes = false;
    file_log().info("Loaded from: {}", platform::display_path(path));
    add_recent_project(recent_projects, path);
    return true;
}

bool save_document(const DocumentState& state, const std::filesystem::path& path) {
    if (auto saved = save_layers_to_file(state.layers(), path); !saved) {
        file_log().error("Failed to save file: {}", saved.error().message());
        return false;
    }
    file_log().info("Saved to: {}", platform::quoted_path(path));
    return true;
}
