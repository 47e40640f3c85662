#include "auto_update.h"

#include <system_error>

#include "platform/logging.h"
#include "platform/path_text.h"

namespace {
spdlog::logger& log() { return logging::logger("tamsk::auto_update"); }
}  // namespace

std::filesystem::path backup_path_for(const std::filesystem::path& executable) {
    std::filesystem::path p = executable;
    p.replace_extension("old");
    return p;
}

void cleanup_old_backup(const std::optional<std::filesystem::path>& executable) {
    if (!executable) return;
    std::filesystem::path backup = backup_path_for(*executable);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(backup, ec))) return;
    if (std::filesystem::remove(backup, ec)) {
        log().info("Cleaned up old backup: {}", platform::display_path(backup));
    } else {
        log().warn("Failed to clean up old backup: {}", ec.message());
    }
}

// The request to the update server comes with the update check.
void startup_update_check() {}
