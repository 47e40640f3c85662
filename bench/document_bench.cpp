// Writing and reading a document of 100,000 strokes of 50 points (about 440 MB of text), each beside
// its peers in the same run: opening against simdjson's and nlohmann's DOM parse of the same text,
// saving against writing and flushing the same bytes, against the program's own safe write of
// them, and against nlohmann's dump(2) and write. The counters named vs_* are our time over the
// peer's; the peers whose memory is new show how much of a ratio is the machine's price for memory
// used the first time. Also the undo snapshot every edit takes.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "app/tamsk_app.h"
#include "bench_document.h"
#include "bench_timing.h"
#include "document.h"
#include "file_manager.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace {

const std::vector<Layer>& big_layers() {
    static const std::vector<Layer> layers = generated_layers(100000, 50);
    return layers;
}

// The text with room beyond its end, so simdjson parses it in place as the open path does.
const std::string& big_text() {
    static const std::string text = [] {
        std::string written = document_text(big_layers());
        std::string padded;
        padded.reserve(written.size() + simdjson::SIMDJSON_PADDING);
        padded.append(written);
        return padded;
    }();
    return text;
}

std::filesystem::path bench_file() { return std::filesystem::temp_directory_path() / "tamsk_document_bench.tamsk"; }

void simdjson_parse(simdjson::dom::parser& parser) {
    simdjson::dom::element root;
    if (parser.parse(big_text()).get(root) != simdjson::SUCCESS) std::abort();
    benchmark::DoNotOptimize(root);
}

// With a parser that has parsed the text before: its memory is in place.
double simdjson_dom_parse() {
    simdjson::dom::parser parser;
    return best_seconds(3, [&] { simdjson_parse(parser); });
}

// With a new parser, as a program that opens one file does: the parser's first use of its
// memory is part of the time. On machines where fresh memory is dear this is most of it.
double simdjson_dom_parse_new_parser() {
    return best_seconds(3, [] {
        simdjson::dom::parser parser;
        simdjson_parse(parser);
    });
}

double nlohmann_dom_parse() {
    return best_seconds(1, [] { benchmark::DoNotOptimize(nlohmann::json::parse(big_text())); });
}

std::filesystem::path peer_file() { return std::filesystem::temp_directory_path() / "tamsk_document_bench.raw"; }

// The write-and-flush peer with the bytes first copied into new memory: the floor of a save that
// makes its text anew, as every save does.
double copy_to_new_memory_write_and_flush(std::string_view bytes) {
    std::filesystem::remove(peer_file());
    return seconds([&] {
        std::unique_ptr<char[]> copy(new char[bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        write_and_flush(peer_file(), {copy.get(), bytes.size()});
    });
}

// The program's own safe write of the same bytes over the same file: a new file, its flush, the
// rename and the folder's flush. Beside it a save's ratio is what making the text adds.
double safe_write_of_the_same_bytes(std::string_view bytes, const std::filesystem::path& file) {
    return seconds([&] { (void)platform::write_file_atomically(file, bytes); });
}

nlohmann::json as_nlohmann_json(const std::vector<Layer>& layers) {
    nlohmann::json doc{{"version", DOCUMENT_VERSION}, {"layers", nlohmann::json::array()}};
    for (const Layer& layer : layers) {
        nlohmann::json strokes = nlohmann::json::array();
        for (const Stroke& s : layer.strokes) {
            nlohmann::json points = nlohmann::json::array();
            for (const tessellation::Point& p : s.points) points.push_back({{"x", p.x}, {"y", p.y}});
            strokes.push_back({{"color", s.color}, {"width", s.width}, {"points", std::move(points)},
                               {"brush_type", brush_type_name(s.brush_type)}});
        }
        doc["layers"].push_back({{"id", layer.id}, {"name", layer.name}, {"visible", layer.visible},
                                 {"strokes", std::move(strokes)}});
    }
    return doc;
}

double nlohmann_dump_and_write() {
    const nlohmann::json doc = as_nlohmann_json(big_layers());
    std::filesystem::path file = std::filesystem::temp_directory_path() / "tamsk_document_bench.nlohmann";
    double taken = seconds([&] { write_and_flush(file, doc.dump(2)); });
    std::filesystem::remove(file);
    return taken;
}

void BM_WriteText(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = document_text(big_layers());
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The whole save as Ctrl+S runs it: the text, the safe write and its flushes. Each round saves,
// then runs the peers once, and a ratio is the median of the rounds' ratios: the disk's and the
// machine's moods drift from second to second, and a peer timed minutes apart from ours would
// measure the drift.
void BM_SaveToFile(benchmark::State& state) {
    (void)big_text();  // the drawing and its text are made before the clock runs, whichever runs first
    std::vector<double> ours_times, vs_write, vs_copy, vs_safe;
    for (auto _ : state) {
        const double ours = seconds([&] {
            if (!save_layers_to_file(big_layers(), bench_file())) state.SkipWithError("save failed");
        });
        state.PauseTiming();
        ours_times.push_back(ours);
        vs_write.push_back(ours / write_and_flush_into_a_new_file(peer_file(), big_text()));
        vs_copy.push_back(ours / copy_to_new_memory_write_and_flush(big_text()));
        vs_safe.push_back(ours / safe_write_of_the_same_bytes(big_text(), bench_file()));
        std::filesystem::remove(peer_file());
        state.ResumeTiming();
    }
    state.counters["vs_write_and_flush"] = median(vs_write);
    state.counters["vs_copy_to_new_memory_write_and_flush"] = median(vs_copy);
    state.counters["vs_safe_write_of_the_same_bytes"] = median(vs_safe);
    std::filesystem::remove(bench_file());
    state.counters["vs_nlohmann_dump_and_write"] = median(ours_times) / nlohmann_dump_and_write();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_text().size()));
}

void BM_ParseText(benchmark::State& state) {
    double ours = 0;
    for (auto _ : state) {
        ours += seconds([&] {
            auto doc = parse_document(big_text());
            if (!doc) state.SkipWithError(doc.error().message().c_str());
            benchmark::DoNotOptimize(doc);
        });
    }
    ours /= static_cast<double>(state.iterations());
    state.counters["vs_simdjson_dom"] = ours / simdjson_dom_parse();
    state.counters["vs_simdjson_dom_new_parser"] = ours / simdjson_dom_parse_new_parser();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_text().size()));
}

// The most the process held while `run` ran beyond what it held before, in bytes: the kernel's
// peak is reset first.
template <typename F>
double peak_growth_during(F&& run) {
    auto status_kb = [](const char* field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size()));
        }
        return 0.0;
    };
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_kb("VmRSS:");
    run();
    return (status_kb("VmHWM:") - before) * 1024;
}

// The whole open as File > Open runs it, up to what the first frame draws: reading the file,
// parsing, the layers, the stroke index and the draw list with its meshes (the upload to the GPU
// aside). The view is the one a document opens in.
void BM_OpenDocument(benchmark::State& state) {
    // Opening records the file among the recent projects: keep that list away from the build's own.
    std::filesystem::path config = std::filesystem::temp_directory_path() / "tamsk_document_bench_config";
    std::filesystem::create_directories(config);
    platform::override_executable_dir_for_tests(config);
    if (!save_layers_to_file(big_layers(), bench_file())) state.SkipWithError("save failed");
    double ours = 0;
    std::size_t drawn = 0;
    for (auto _ : state) {
        auto app = std::make_unique<TamskApp>();
        app->surface_config.width = 1280;
        app->surface_config.height = 720;
        ours += seconds([&] {
            if (!open_document(app->recent_projects.projects, app->document_state, bench_file()))
                state.SkipWithError("load failed");
            const std::vector<const Stroke*>& draw_list = app->collect_visible_strokes();
            assemble_frame_mesh(draw_list, app->canvas_mesh);
            drawn = draw_list.size();
        });
        state.PauseTiming();
        app.reset();  // freeing the drawing is not part of opening it
        state.ResumeTiming();
    }
    ours /= static_cast<double>(state.iterations());
    // The open's peak memory over the file's size, beside the same for simdjson's DOM parse.
    const double file_bytes = static_cast<double>(big_text().size());
    {
        auto app = std::make_unique<TamskApp>();
        state.counters["peak_over_file"] =
            peak_growth_during([&] { (void)open_document(app->recent_projects.projects, app->document_state, bench_file()); }) /
            file_bytes;
    }
    state.counters["simdjson_dom_peak_over_file"] = peak_growth_during([] {
                                                        simdjson::dom::parser parser;
                                                        simdjson_parse(parser);
                                                    }) /
                                                    file_bytes;
    std::filesystem::remove(bench_file());
    std::filesystem::remove_all(config);
    platform::override_executable_dir_for_tests(std::nullopt);
    state.counters["strokes_drawn"] = static_cast<double>(drawn);
    state.counters["vs_simdjson_dom"] = ours / simdjson_dom_parse();
    state.counters["vs_simdjson_dom_new_parser"] = ours / simdjson_dom_parse_new_parser();
    state.counters["vs_nlohmann_dom"] = ours / nlohmann_dom_parse();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_text().size()));
}

// Snapshots are whole deep copies; this is the cost of one brush stroke's undo step.
void BM_SaveUndoState(benchmark::State& state) {
    DocumentState doc;
    doc.drop_drawing(clone_layers(big_layers()));
    for (auto _ : state) {
        doc.save_undo_state();
        state.PauseTiming();
        doc.clear_history();  // one snapshot at a time keeps the benchmark's memory bounded
        state.ResumeTiming();
    }
}

BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveUndoState)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
