#pragma once
// The documents most recently opened or saved under a new name, newest first, kept in the file
// recent_projects.toml beside the executable.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

inline constexpr std::size_t MAX_RECENT_PROJECTS = 5;

struct RecentProjectsConfig {
    // Paths as text (bytes that are not UTF-8 replaced by U+FFFD), newest first.
    std::vector<std::string> projects;

    // The start-up load: the file's list exactly as it stands (not trimmed, duplicates kept), or
    // an empty list. Never writes the file.
    static RecentProjectsConfig load();
};

// Reads the file's text: `projects` must be an array of strings; any error fails the whole text.
Result<RecentProjectsConfig> parse_recent_projects(std::string_view text);

std::filesystem::path recent_projects_config_path();

// Puts the path first (dropping every other copy), keeps five and writes the file; a failed write
// prints one line to standard error and the list keeps the change.
void add_recent_project(std::vector<std::string>& projects, const std::filesystem::path& path);

// The entries whose paths exist now (symbolic links followed), in list order.
std::vector<std::string> existing_recent_projects(const std::vector<std::string>& projects);
