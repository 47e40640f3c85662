// What the user's everyday actions cost on a drawing of 100,000 strokes of 50 points on four
// layers, each run through the application as its menu, window or tool runs it, followed by the
// next frame's work on the processor (index, culling, assembly; the upload aside): every layer edit
// of the Layers window with its undo and redo, New, the colour picker, the SVG export beside a
// write and flush of the same bytes, and the memory that 50 undo steps hold beside the drawing's.
// The memory after New is measured in the real window, where the frame uploads and draws.
#include <malloc.h>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/svg_export.h"
#include "app/tamsk_app.h"
#include "bench_document.h"
#include "bench_memory.h"
#include "bench_timing.h"
#include "bench_window.h"
#include "platform/atomic_file.h"
#include "platform/freed_memory.h"
#include "platform/whole_file.h"

namespace {

constexpr int STROKES = 100000;
constexpr std::size_t LAYERS = 4;

std::vector<Layer> fresh_drawing() {
    return hand_drawn_layers(STROKES, LAYERS, 11, -20000, -20000, 20000, 20000,
                             [](int i) { return std::array<float, 4>{0.1f * static_cast<float>(i % 10), 0.5f, 0.9f, 1}; });
}

const std::vector<Layer>& drawing() {
    static const std::vector<Layer> layers = fresh_drawing();
    return layers;
}

// The processor's part of a frame: the index when marked dirty, the culling and the assembly.
void next_frame(TamskApp& app) { assemble_frame_mesh(app.collect_visible_strokes(), app.canvas_mesh); }

// An application with the drawing open (as after File > Open: no history, one frame drawn) in the
// window's size, with the second layer active.
std::unique_ptr<TamskApp> app_with(std::vector<Layer> layers) {
    auto app = std::make_unique<TamskApp>();
    app->surface_config.width = 1280;
    app->surface_config.height = 720;
    app->document_state.drop_drawing(std::move(layers));
    app->document_state.active_layer_id = 1;
    app->document_state.next_layer_id = LAYERS;
    next_frame(*app);
    return app;
}

void handle_layer_actions(TamskApp& app, const LayerPanelActions& actions) {
    UiRequests requests;
    requests.layer_actions = actions;
    app.handle_ui_requests(requests, app.show_unsaved_prompt, app.prompt_intent);
}

struct LayerEdit {
    const char* name;
    LayerPanelActions actions;
};

const std::vector<LayerEdit>& layer_edits() {
    static const std::vector<LayerEdit> edits = [] {
        std::vector<LayerEdit> all(8);
        all[0].name = "delete";
        all[0].actions.delete_layer = true;
        all[1].name = "move_up";
        all[1].actions.move_up = true;
        all[2].name = "move_down";
        all[2].actions.move_down = true;
        all[3].name = "drag_first_to_last";
        all[3].actions.move_layer = std::pair<std::size_t, std::size_t>{0, LAYERS - 1};
        all[4].name = "hide";
        all[4].actions.toggle_visibility = 1;
        all[5].name = "rename";
        all[5].actions.rename = std::pair<std::size_t, std::string>{1, "Ink"};
        all[6].name = "add";
        all[6].actions.add_layer = true;
        all[7].name = "clear_single_layer";
        all[7].actions.clear_layer = true;
        return all;
    }();
    return edits;
}

// A whole build of the document's stroke index from the boxes it holds, as an edit that cannot
// keep the index makes it: the peer of the layer edits.
double index_build_seconds(const DocumentState& doc) {
    static WorkerPool pool;
    const std::vector<Rect> boxes(doc.stroke_boxes().begin(), doc.stroke_boxes().end());
    QuadTree tree(doc.stroke_index().bounds(), doc.stroke_index().capacity(), doc.stroke_index().max_depth());
    return seconds([&] { tree.build(doc.stroke_index().bounds(), boxes, pool); });
}

// One layer edit (argument: its place in layer_edits), then the frame after it, its undo with
// its frame and its redo with its frame. Clearing is offered only on a drawing of one layer, so
// it runs on the same strokes in one layer. vs_index_build: each round's edit over a whole build
// of the index in the same round, the median of the rounds.
void BM_LayerEdit(benchmark::State& state) {
    const LayerEdit& edit = layer_edits()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(edit.name);
    std::vector<Layer> layers = clone_layers(drawing());
    if (edit.actions.clear_layer) {
        for (std::size_t l = 1; l < layers.size(); ++l) {
            for (const Stroke& s : layers[l].strokes) layers[0].strokes.push_back(s);
        }
        layers.resize(1);
    }
    auto app = app_with(std::move(layers));
    double action = 0, frame = 0, undo = 0, redo = 0;
    std::vector<double> vs_build;
    for (auto _ : state) {
        state.PauseTiming();
        const double build = index_build_seconds(app->document_state);
        state.ResumeTiming();
        const double edited = seconds([&] { handle_layer_actions(*app, edit.actions); });
        action += edited;
        vs_build.push_back(edited / build);
        frame += seconds([&] { next_frame(*app); });
        undo += seconds([&] {
            app->undo();
            next_frame(*app);
        });
        redo += seconds([&] {
            app->redo();
            next_frame(*app);
        });
        state.PauseTiming();
        app->undo();
        next_frame(*app);
        app->document_state.clear_history();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["edit_ms"] = 1000 * action / n;
    state.counters["next_frame_ms"] = 1000 * frame / n;
    state.counters["undo_and_frame_ms"] = 1000 * undo / n;
    state.counters["redo_and_frame_ms"] = 1000 * redo / n;
    state.counters["vs_index_build"] = median(vs_build);
}

// File > New on the open drawing with nothing unsaved, and the frame after it. The drawing is the
// program's own, as after opening it: nothing else shares its strokes.
void BM_NewDocument(benchmark::State& state) {
    double action = 0, frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = app_with(fresh_drawing());
        state.ResumeTiming();
        action += seconds([&] {
            UiRequests requests;
            requests.new_requested = true;
            app->handle_ui_requests(requests, false, PromptIntent::None);
            app->run_pending_file_action();
        });
        frame += seconds([&] { next_frame(*app); });
        state.PauseTiming();
        app.reset();
        platform::wait_for_background_frees();  // the old drawing goes before the next round's is made
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["new_ms"] = 1000 * action / n;
    state.counters["next_frame_ms"] = 1000 * frame / n;
}

// File > New by its shortcut after the whole drawing was in view in the real window, so that
// every stroke holds its mesh and the frame's lists and GPU buffers grew to the whole drawing:
// what the process holds once the old drawing is freed, beyond what it held after start-up with
// its empty document drawn and beyond the canvas's GPU buffers, which never shrink. Run first,
// before the other rows' drawings take memory of their own.
void BM_ResidentAfterNew(benchmark::State& state) {
    auto mb = [](std::size_t bytes, std::size_t less) { return static_cast<double>(bytes - std::min(bytes, less)) / 1e6; };
    for (auto _ : state) {
        AppHandler handler;
        if (!bench::start(handler, state)) return;
        TamskApp& app = *handler.app;
        for (int i = 0; i < 3; ++i) bench::presented_frame(handler);
        const std::size_t start = resident_bytes();
        app.document_state.drop_drawing(fresh_drawing());
        app.zoom = 720.0f / 42000.0f;  // the drawing's 40,000 units and a margin, in the window's height
        app.pan = {640, 360};
        for (int i = 0; i < 3; ++i) bench::presented_frame(handler);
        const std::size_t buffers = bench::canvas_buffer_bytes(app.stroke_renderer);
        const std::size_t in_view = resident_bytes();
        state.counters["strokes_drawn"] = static_cast<double>(app.canvas_mesh.draw_list.size());
        const Uint32 window = SDL_GetWindowID(app.window.get());
        bench::push_key(window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
        bench::push_key(window, SDL_SCANCODE_N, SDLK_n, true, KMOD_LCTRL);
        bench::push_key(window, SDL_SCANCODE_N, SDLK_n, false, KMOD_LCTRL);
        bench::push_key(window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0);
        for (int i = 0; i < 3; ++i) bench::presented_frame(handler);
        platform::wait_for_background_frees();
        const std::size_t after_new = resident_bytes();
        if (app.document_state.layers().size() != 1 || !app.document_state.layers()[0].strokes.empty()) {
            state.SkipWithError("Ctrl+N did not start a new drawing");
            return;
        }
        state.counters["gpu_buffers_mb"] = static_cast<double>(buffers) / 1e6;
        state.counters["whole_in_view_mb"] = mb(in_view, start + buffers);
        state.counters["after_new_mb"] = mb(after_new, start + buffers);
        // Of that, what the frame's own vertex and index lists still hold.
        const FrameMesh& lists = app.canvas_mesh.frame;
        state.counters["frame_lists_mb"] =
            static_cast<double>(lists.vertices.capacity() * sizeof(CanvasVertex) + lists.depths.capacity() * sizeof(float) +
                                lists.indices.capacity() * sizeof(std::uint32_t)) /
            1e6;
    }
}

// A canvas point that no stroke's point lies within `radius` of, inside the drawing's area.
tessellation::Point empty_spot(float radius) {
    for (float y = -19000; y < 19000; y += 37) {
        for (float x = -19000; x < 19000; x += 37) {
            bool near = false;
            for (const Layer& layer : drawing()) {
                for (const Stroke& s : layer.strokes) {
                    for (tessellation::Point q : s.points) {
                        const float dx = q.x - x, dy = q.y - y;
                        near = near || dx * dx + dy * dy < 4 * radius * radius;
                    }
                    if (near) break;
                }
                if (near) break;
            }
            if (!near) return {x, y};
        }
    }
    return {0, 0};
}

// A click with the colour picker: on the background between the strokes (argument 0), where the
// whole drawing is searched, and on the first stroke of the bottom layer (argument 1), which is
// found last.
void BM_ColorPicker(benchmark::State& state) {
    auto app = app_with(clone_layers(drawing()));
    app->tool = Tool::ColorPicker;
    const tessellation::Point at =
        state.range(0) == 0 ? empty_spot(app->brush_width()) : drawing()[0].strokes[0].points[25];
    app->pan = {640 - at.x, 360 - at.y};
    next_frame(*app);
    app->handle_pointer_move(640, 360);
    for (auto _ : state) {
        app->handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        app->handle_mouse_button(ElementState::Released, MouseButton::Left);
    }
    state.SetLabel(state.range(0) == 0 ? "background" : "bottom stroke");
}

// File > Export SVG after the dialog: the text of every visible layer and its safe write. Each
// round exports, then writes and flushes the same bytes once; the ratio is the median of the
// rounds'. Beside it the program's own safe write of the bytes.
void BM_ExportSvg(benchmark::State& state) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "tamsk_actions_bench.svg";
    const std::filesystem::path peer_file = std::filesystem::temp_directory_path() / "tamsk_actions_bench.raw";
    (void)drawing();    // made before the clock runs
    std::vector<double> rounds;
    std::string bytes;  // what the export writes, the same every round
    std::vector<double> vs_write;
    for (auto _ : state) {
        const double round = seconds([&] {
            if (!export_svg_to(file, drawing())) state.SkipWithError("export failed");
        });
        if (state.error_occurred()) break;
        state.PauseTiming();
        rounds.push_back(round);
        if (bytes.empty()) {
            auto written = platform::read_whole_file(file);
            if (!written) {
                state.SkipWithError("the export cannot be read back");
                break;
            }
            bytes = std::move(*written);
        }
        vs_write.push_back(round / write_and_flush_into_a_new_file(peer_file, bytes));
        state.ResumeTiming();
    }
    std::filesystem::remove(peer_file);
    if (state.error_occurred()) return;
    const double ours = median(rounds);
    state.counters["vs_safe_write_of_the_same_bytes"] =
        ours / best_seconds(2, [&] { (void)platform::write_file_atomically(file, bytes); });
    state.counters["text_alone_vs_ours"] =
        best_seconds(1, [&] { (void)export_svg_to(std::filesystem::path("/dev/null"), drawing()); }) / ours;
    std::filesystem::remove(file);
    state.counters["mb"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["vs_write_and_flush"] = median(vs_write);
}

std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Sixty edits of the open drawing, as a session makes them: strokes drawn, eraser cuts, layers
// hidden and shown. vs_drawing: what the 50 undo steps hold beyond the drawing itself, over the
// drawing's own memory.
void BM_UndoHistoryMemory(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        auto app = app_with(fresh_drawing());
        const std::size_t with_drawing = heap_in_use();
        for (int edit = 0; edit < 60; ++edit) {
            const tessellation::Point p = drawing()[1].strokes[static_cast<std::size_t>(edit) * 331].points[25];
            app->pan = {640 - p.x, 360 - p.y};
            if (edit % 3 == 0) {
                app->tool = Tool::Brush;
                app->handle_pointer_move(600, 380);
                app->handle_mouse_button(ElementState::Pressed, MouseButton::Left);
                for (int k = 1; k <= 50; ++k) app->handle_pointer_move(600 + 2 * k, 380);
                app->handle_mouse_button(ElementState::Released, MouseButton::Left);
            } else if (edit % 3 == 1) {
                app->tool = Tool::Erase;
                app->handle_pointer_move(640, 360);
                app->handle_mouse_button(ElementState::Pressed, MouseButton::Left);
                app->handle_mouse_button(ElementState::Released, MouseButton::Left);
            } else {
                LayerPanelActions hide;
                hide.toggle_visibility = static_cast<std::size_t>(edit) % LAYERS;
                handle_layer_actions(*app, hide);
            }
            next_frame(*app);
        }
        const std::size_t after = heap_in_use();
        state.counters["drawing_mb"] = static_cast<double>(with_drawing - before) / 1e6;
        state.counters["history_mb"] = static_cast<double>(after - with_drawing) / 1e6;
        state.counters["vs_drawing"] = static_cast<double>(after - with_drawing) / static_cast<double>(with_drawing - before);
        state.counters["undo_steps"] = static_cast<double>(app->document_state.undo_stack().size());
    }
}

BENCHMARK(BM_ResidentAfterNew)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LayerEdit)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NewDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColorPicker)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSvg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UndoHistoryMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
