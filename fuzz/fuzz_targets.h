#pragma once
// The fuzz targets: one entry point per reader of outside input. libFuzzer drives each through
// fuzz/libfuzzer_main.cpp; the unit tests replay the corpus and past crashes through the same ones.
#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzz {

// A property the target states did not hold: libFuzzer reports it as a crash, the replay test as
// a failure naming the input.
struct PropertyFailure : std::logic_error {
    using std::logic_error::logic_error;
};

inline void check(bool holds, std::string_view what) {
    if (!holds) throw PropertyFailure(std::string(what));
}

void document_file(std::string_view bytes);
void settings_file(std::string_view bytes);
void keybindings_file(std::string_view bytes);
void recent_projects_file(std::string_view bytes);
void key_combo_text(std::string_view bytes);
void update_answer(std::string_view bytes);
void icon_png(std::string_view bytes);
void icon_jpeg(std::string_view bytes);
void icon_tiff(std::string_view bytes);
void icon_ico(std::string_view bytes);
void stroker(std::string_view bytes);
void log_tail(std::string_view bytes);

struct Target {
    std::string_view name;  // the folder of its corpus and regressions
    void (*run)(std::string_view bytes);
};

inline constexpr Target targets[] = {
    {"document_file", document_file},   {"settings_file", settings_file}, {"keybindings_file", keybindings_file},
    {"recent_projects_file", recent_projects_file}, {"key_combo_text", key_combo_text},
    {"update_answer", update_answer},   {"icon_png", icon_png},           {"icon_jpeg", icon_jpeg},
    {"icon_tiff", icon_tiff},           {"icon_ico", icon_ico},           {"stroker", stroker},
    {"log_tail", log_tail},
};

}  // namespace fuzz
