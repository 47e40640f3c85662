// Every fuzz target's seed corpus and past crashes, replayed through the fuzzers' own entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_targets.h"
#include "platform/paths.h"

namespace {

// The fuzz directory comes from a compile-time definition; under it, `corpus` and `regressions`
// each hold one folder per target name.
const std::filesystem::path fuzz_dir = TAMSK_FUZZ_DIR;

// Opened in binary mode so the input reaches the target byte for byte; the two stream iterators
// read the whole file into the returned string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public testing::TestWithParam<fuzz::Target> {
protected:
    // Clears any executable-directory override a target set while running, so it does not leak
    // into the next target's test.
    void TearDown() override { platform::override_executable_dir_for_tests(std::nullopt); }
};

// A target must have a seed corpus, but its regressions folder may be absent. A PropertyFailure is
// recorded against its file and the loop goes on, so one run reports every failing input. Any
// other exception ends the test. The input count makes an empty corpus folder fail too.
TEST_P(FuzzReplay, CorpusAndRegressionsHoldEveryProperty) {
    const fuzz::Target& target = GetParam();
    ASSERT_TRUE(std::filesystem::is_directory(fuzz_dir / "corpus" / target.name)) << "every target has a seed corpus";
    std::size_t inputs = 0;
    for (const char* set : {"corpus", "regressions"}) {
        std::filesystem::path folder = fuzz_dir / set / target.name;
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++inputs;
            try {
                target.run(read_file(entry.path()));
            } catch (const fuzz::PropertyFailure& failure) {
                ADD_FAILURE() << entry.path() << ": " << failure.what();
            }
        }
    }
    EXPECT_GT(inputs, 0u);
}

// One test per entry of `fuzz::targets`, each named after its target, so a test filter can pick a
// single target.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(fuzz::targets),
                         [](const testing::TestParamInfo<fuzz::Target>& info) { return std::string(info.param.name); });

}  // namespace
