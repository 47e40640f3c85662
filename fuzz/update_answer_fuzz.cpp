// The update server's answer: an accepted answer is JSON whose eight values the general reader
// finds in the same places.
#include <nlohmann/json.hpp>

#include "auto_update.h"
#include "fuzz_targets.h"

namespace fuzz {

void update_answer(std::string_view bytes) {
    auto info = read_update_info(bytes);
    if (!info) {
        check(!info.error().message().empty(), "a refused answer says why");
        return;
    }
    // The reader may refuse valid JSON, but anything it accepts must parse as JSON here.
    check(nlohmann::json::accept(bytes), "only JSON is accepted");
    const auto json = nlohmann::json::parse(bytes);
    check(json.is_object() || json.is_array(), "the answer is an object or an array");
    // The object form finds values by name and the array form by position. at and get throw when a
    // value is missing or of another type, so such an accepted answer fails the run.
    auto value = [&](std::size_t position, const char* name) -> const nlohmann::json& {
        return json.is_object() ? json.at(name) : json.at(position);
    };
    const UpdateInfo expected{
        value(0, "current_version").get<std::string>(), value(1, "latest_version").get<std::string>(),
        value(2, "needs_update").get<bool>(),           value(3, "release_notes").get<std::string>(),
        value(4, "release_date").get<std::string>(),    value(5, "download_url").get<std::string>(),
        value(6, "asset_name").get<std::string>(),      value(7, "asset_size").get<std::uint64_t>(),
    };
    check(*info == expected, "the answer's fields are the values the JSON holds");
    // Only the array form is held to exactly eight entries; an object may carry further keys.
    if (json.is_array()) check(json.size() == 8, "the array form holds exactly the eight values");
}

}  // namespace fuzz
