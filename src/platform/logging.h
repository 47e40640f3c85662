#pragma once
// One logging pipeline for the whole process: a target filter, then the console (standard output,
// coloured unless NO_COLOR is non-empty) and a file per UTC day in ~/.tamsk/logs.
//
// Every module logs under its own target:  logging::logger("tamsk::document").info("Saved {}", n);
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

namespace logging {

// Targets of the GPU layer's internal components; they log from WARN up by default.
inline constexpr std::string_view gpu_core_target = "gpu::core";
inline constexpr std::string_view gpu_hal_target = "gpu::hal";
inline constexpr std::string_view gpu_shader_target = "gpu::shader";

// Targets of the libraries' own records: GLib's (GTK's among them) and SDL's.
inline constexpr std::string_view gtk_target = "gtk";
inline constexpr std::string_view sdl_target = "sdl";

// The variable whose directives replace the default filter, e.g. "info,tamsk::app=debug,gpu=warn".
inline constexpr const char* filter_variable = "TAMSK_LOG";

struct Filter {
    // (target prefix, level); an empty prefix is the level for every target.
    std::vector<std::pair<std::string, spdlog::level::level_enum>> directives;

    // The most specific directive wins; with none that matches nothing passes.
    spdlog::level::level_enum level_for(std::string_view target) const;
};

Filter default_filter();
// Comma-separated directives: "level", "target=level" or "target" (everything for it).
// Nothing when any directive cannot be read.
std::optional<Filter> parse_filter(std::string_view text);

// "tamsk.log.2026-12-14" for any moment of that UTC day.
std::string daily_log_file_name(std::chrono::system_clock::time_point t);

// One log line with its line break: time, level, target, message.
std::string format_line(std::chrono::system_clock::time_point t, spdlog::level::level_enum level,
                        std::string_view target, std::string_view message, bool colour);

struct LoggingSetup {
    std::filesystem::path log_dir;
    std::optional<std::string> filter_value;  // the filter variable, when set and valid text
    bool colour = true;
    std::FILE* console = stdout;
};

// The setup the process environment asks for.
LoggingSetup setup_from_environment();

// Creates the folder and the day's file and installs the pipeline, which takes GLib's and SDL's
// records too. When the folder cannot be created it prints the two lines on standard error and
// leaves logging off for the whole run, the libraries' records included. Returns whether it is on.
bool init_logging(const LoggingSetup& setup);
bool init_logging();

// The logger of one target. Before init_logging, or with logging off, it drops everything.
spdlog::logger& logger(std::string_view target);

}  // namespace logging
