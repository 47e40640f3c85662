// The document file, opened from disk as the Open action does: the open agrees with the reader, a
// refused file leaves the open document and the recent projects exactly as they were, and the text
// a save writes of an opened document reads back to the same layers.
#include <cmath>
#include <limits>

#include "document.h"
#include "file_manager.h"
#include "fuzz_targets.h"
#include "platform/path_text.h"
#include "scratch_folder.h"

namespace fuzz {
namespace {

// An open document with content, history and a path, so that any change a failed open makes shows.
DocumentState sentinel_document() {
    DocumentState state;
    Stroke stroke({0.25f, 0.5f, 0.75f, 1.0f}, 3.0f, BrushType::Square);
    stroke.add_point({1.0f, 2.0f});
    stroke.add_point({4.0f, 8.0f});
    state.drop_drawing({Layer{5, "kept", false, {stroke}}});
    state.save_undo_state();
    state.current_file_path = "/nowhere/kept.tamsk";
    state.active_layer_id = 5;
    state.next_layer_id = 6;
    state.has_unsaved_changes = true;
    return state;
}

bool same_document(const DocumentState& a, const DocumentState& b) {
    return a.layers() == b.layers() && a.undo_stack().size() == b.undo_stack().size() &&
           a.redo_stack().size() == b.redo_stack().size() && a.current_file_path == b.current_file_path &&
           a.active_layer_id == b.active_layer_id && a.next_layer_id == b.next_layer_id &&
           a.index_dirty() == b.index_dirty() && a.has_unsaved_changes == b.has_unsaved_changes;
}

// The layers as a save writes them: a number beyond the float range was read as infinite and is
// written as the largest float.
std::vector<Layer> as_written(std::vector<Layer> layers) {
    auto finite = [](float& v) {
        if (std::isinf(v)) v = std::copysign(std::numeric_limits<float>::max(), v);
    };
    for (Layer& layer : layers) {
        layer.strokes.edit_each([&](Stroke& stroke) {
            for (float& c : stroke.color) finite(c);
            finite(stroke.width);
            std::vector<tessellation::Point> points(stroke.points.begin(), stroke.points.end());
            for (auto& p : points) finite(p.x), finite(p.y);
            stroke.points = points;
            stroke.rebuild_path();
        });
    }
    return layers;
}

}  // namespace

void document_file(std::string_view bytes) {
    const std::string text(bytes);
    auto parsed = parse_document(text);
    // The fast reader takes only what the reporting reader takes, and gives the same document.
    if (auto fast = parse_document_fast(text)) {
        auto reporting = parse_document_reporting(text);
        check(reporting.has_value(), "the reporting reader accepts what the fast reader accepts");
        check(fast->version == reporting->version && fast->layers == reporting->layers &&
                  fast->strokes == reporting->strokes,
              "both readers give the same document");
    }
    if (!platform::is_valid_utf8(bytes)) check(!parsed, "text that is not UTF-8 is refused");
    const auto path = write_scratch_file("fuzz.tamsk", bytes);

    DocumentState state = sentinel_document();
    const DocumentState before = sentinel_document();
    std::vector<std::string> recent{"/nowhere/recent.tamsk"};
    bool opened = open_document(recent, state, path);
    check(opened == parsed.has_value(), "the open accepts exactly what the reader accepts");
    if (!opened) {
        check(same_document(state, before), "a refused file leaves the open document as it was");
        check(recent == std::vector<std::string>{"/nowhere/recent.tamsk"}, "a refused file leaves the recent projects");
        return;
    }
    check(!state.layers().empty() && state.undo_stack().empty() && !state.has_unsaved_changes && state.index_dirty(),
          "an opened document has layers, a clean history and a stale index");
    // The text a save writes (the write itself is the safe-write helper's, tested on its own).
    auto again = parse_document(document_text(state.layers()));
    check(again.has_value(), "a saved document reads again");
    for (Layer& layer : again->layers) layer.strokes.edit_each([](Stroke& stroke) { stroke.rebuild_path(); });
    check(again->layers == as_written(state.layers()), "a saved document reads back to the same layers");
}

}  // namespace fuzz
