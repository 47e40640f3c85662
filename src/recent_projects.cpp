/*
 * Turns the recent-projects file's text into a list, updates that list and writes it back, and
 * filters it down to paths that exist. parse_recent_projects stops at the first entry that is not
 * a string. load falls back to an empty list when toml_config::load fails. add_recent_project
 * edits the caller's list in place and then rewrites the whole file from it with
 * encode_recent_projects, whose output parse_recent_projects reads back.
 */
#include "recent_projects.h"

#include <algorithm>

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "toml_config.h"

Result<RecentProjectsConfig> parse_recent_projects(std::string_view text) {
    auto table = toml_config::parse(text);
    if (!table) return std::unexpected(table.error());
    const toml::node* node = table->get("projects");
    if (!node) return fail("missing field `projects`");
    const toml::array* array = node->as_array();
    if (!array) return fail("invalid type for `projects`: expected an array, found {}", toml_config::type_name(*node));
    RecentProjectsConfig config;
    for (const toml::node& item : *array) {
        auto s = item.as_string();
        if (!s) return fail("invalid type in `projects`: expected a string, found {}", toml_config::type_name(item));
        config.projects.push_back(s->get());
    }
    return config;
}

namespace {

std::string encode_recent_projects(const std::vector<std::string>& projects) {
    // An empty list is still written with its field, because parse_recent_projects fails when
    // `projects` is missing.
    if (projects.empty()) return "projects = []\n";
    std::string out = "projects = [\n";
    // Each entry is quoted by string_value; TOML allows the comma after the last element.
    for (const std::string& p : projects) out += fmt::format("    {},\n", toml_config::string_value(p));
    return out + "]\n";
}

}  // namespace

std::filesystem::path recent_projects_config_path() { return platform::executable_dir() / "recent_projects.toml"; }

RecentProjectsConfig RecentProjectsConfig::load() {
    return toml_config::load(recent_projects_config_path(), "recent projects", parse_recent_projects)
        .value_or(RecentProjectsConfig{});
}

void add_recent_project(std::vector<std::string>& projects, const std::filesystem::path& path) {
    // The list stores the display form, so the erase below compares that form, not the path
    // itself.
    std::string text = platform::display_path(path);
    // Erasing before inserting drops every earlier copy: adding a to [a, b, a] gives [a, b].
    std::erase(projects, text);
    projects.insert(projects.begin(), text);
    // With five entries already held, the new one makes six, and the oldest is dropped.
    if (projects.size() > MAX_RECENT_PROJECTS) projects.resize(MAX_RECENT_PROJECTS);
    if (auto saved = platform::write_file_atomically(recent_projects_config_path(), encode_recent_projects(projects));
        !saved)
        platform::print_line(stderr, "Failed to save recent projects: {}", saved.error().message());
}

std::vector<std::string> existing_recent_projects(const std::vector<std::string>& projects) {
    std::vector<std::string> existing;
    for (const std::string& p : projects) {
        struct stat st {};
        // An empty entry is skipped without a stat call; any stat failure, not only a missing
        // file, drops the entry.
        if (!p.empty() && ::stat(p.c_str(), &st) == 0) existing.push_back(p);
    }
    return existing;
}
