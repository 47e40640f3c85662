// libFuzzer's entry: one program for every target, the one named by TAMSK_FUZZ_TARGET.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_targets.h"

namespace {
// The run function chosen in LLVMFuzzerInitialize, which libFuzzer calls before any input; it
// stays null only when that function exits.
void (*selected)(std::string_view) = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* name = std::getenv("TAMSK_FUZZ_TARGET");
    // An unset variable or a name matching no entry leaves selected null. The listing below then
    // names every target, and exit status 2 stops the run.
    for (const fuzz::Target& target : fuzz::targets)
        if (name && target.name == name) selected = target.run;
    if (selected) return 0;
    std::fprintf(stderr, "TAMSK_FUZZ_TARGET must name one of:");
    // The names are string_views and need not end in a null byte, so the length is passed with
    // %.*s.
    for (const fuzz::Target& target : fuzz::targets) std::fprintf(stderr, " %.*s", int(target.name.size()), target.name.data());
    std::fprintf(stderr, "\n");
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    selected(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
