#pragma once
// Self-update: the backup that an update leaves beside the executable.
#include <filesystem>
#include <optional>

// The executable with its extension set to "old".
std::filesystem::path backup_path_for(const std::filesystem::path& executable);

// Deletes the backup an earlier update left; logs only when there was one.
void cleanup_old_backup(const std::optional<std::filesystem::path>& executable);

// The update check at start-up, run on its own detached thread; it only logs.
void startup_update_check();
