// The bug report's log lines, read from the file's end: the same lines as reading the file from
// its start and keeping the last ones. The first byte picks how many lines are asked for.
#include <vector>

#include "fuzz_targets.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "scratch_folder.h"

namespace fuzz {
namespace {

// Line by line from the start: "\n" ends a line, "\r\n" too, a last line needs no ending.
std::vector<std::string> last_lines_from_the_start(std::string_view text, std::size_t count) {
    std::vector<std::string> lines;
    auto keep = [&](std::string_view line) {
        if (platform::is_valid_utf8(line)) lines.emplace_back(line);
    };
    for (std::size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1)) {
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        keep(line);
    }
    if (!text.empty()) keep(text);
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

}  // namespace

void log_tail(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t count = static_cast<unsigned char>(bytes[0]) % 8;
    bytes.remove_prefix(1);
    const auto path = write_scratch_file("tamsk.log.2026-12-14", bytes);
    auto lines = platform::read_last_lines(path, count, [](std::string_view line) { return platform::is_valid_utf8(line); });
    check(lines.has_value(), "a regular file's last lines can be read");
    check(*lines == last_lines_from_the_start(bytes, count), "the lines from the end are the last lines from the start");
}

}  // namespace fuzz
