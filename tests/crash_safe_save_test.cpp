// A save killed at any moment leaves the complete old or the complete new document, and the
// next save removes the temporary files such saves leave behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "file_manager.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<Layer> drawing(unsigned seed, int strokes) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-5000, 5000);
    Layer layer{0, "Layer 1", true, {}};
    for (int i = 0; i < strokes; ++i) {
        Stroke s({0.1f, 0.2f, 0.3f, 1}, 3, BrushType::Circle);
        for (int k = 0; k < 10; ++k) s.add_point({coord(rng), coord(rng)});
        layer.strokes.push_back(std::move(s));
    }
    return {layer};
}

// Our temporary files for the target, whatever their random part.
std::vector<fs::path> temporaries_for(const fs::path& target) {
    std::string prefix = platform::temporary_name_for(target.filename().string(), "");
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(target.parent_path())) {
        std::string name = e.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) found.push_back(e.path());
    }
    return found;
}

void set_mtime(const fs::path& p, std::chrono::seconds from_now) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += from_now.count();
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Saves in a process of its own, started now; the exit status tells whether it succeeded.
int save_in_new_process(const std::vector<Layer>& layers, const fs::path& file) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::_exit(save_layers_to_file(layers, file) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(CrashSafeSave, KilledSavesLeaveAWholeDocumentAndTheNextSaveClearsTheirTemporaries) {
    test::TempDir dir;
    test::TempDir config;
    platform::override_executable_dir_for_tests(config.path());
    const fs::path file = dir / "drawing.tamsk";
    const auto old_layers = drawing(1, 3000), new_layers = drawing(2, 2500);
    const std::string old_text = document_text(old_layers), new_text = document_text(new_layers);
    ASSERT_TRUE(save_layers_to_file(old_layers, file));

    // Kill moments spread over about two saves.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(save_layers_to_file(new_layers, file));
    ASSERT_TRUE(save_layers_to_file(old_layers, file));
    auto two_saves = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::mt19937 rng(11);
    std::uniform_int_distribution<long> moment(0, two_saves.count());

    // Half the kills come at random moments of the loop of saves, half while a temporary file is
    // being written, so that some surely leave one behind.
    bool left_temporary = false;
    for (int round = 0; round < 16; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            (void)save_layers_to_file(new_layers, file);
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                (void)save_layers_to_file(old_layers, file);
                (void)save_layers_to_file(new_layers, file);
            }
        }
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        if (round % 2 == 1) {
            for (int i = 0; i < 5000 && temporaries_for(file).empty(); ++i) std::this_thread::sleep_for(200us);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(rng) % 2000));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::string on_disk = test::read_file(file);
        ASSERT_TRUE(on_disk == old_text || on_disk == new_text) << "round " << round << ": " << on_disk.size() << " bytes";
        left_temporary = left_temporary || !temporaries_for(file).empty();
    }
    std::vector<std::string> recent;
    DocumentState opened;
    EXPECT_TRUE(open_document(recent, opened, file));
    EXPECT_TRUE(left_temporary) << "no save was killed while it wrote";

    // Beside what the kills left: a stale one of ours, one newer than any process here, and
    // names that are not ours or not for this target.
    const fs::path stale = dir / platform::temporary_name_for("drawing.tamsk", "Stale1");
    const fs::path future = dir / platform::temporary_name_for("drawing.tamsk", "Later1");
    const fs::path other_target = dir / platform::temporary_name_for("other.tamsk", "Stale2");
    const fs::path not_ours = dir / (platform::temporary_name_for("drawing.tamsk", "") + "ab-d_f");
    const fs::path folder = dir / platform::temporary_name_for("drawing.tamsk", "Folder");
    for (const fs::path& p : {stale, future, other_target, not_ours}) test::write_file(p, "x");
    fs::create_directory(folder);
    for (const fs::path& p : {stale, other_target, not_ours, folder}) set_mtime(p, -3600s);
    set_mtime(future, 3600s);
    const auto killed_left = temporaries_for(file);

    // A save in this test's process, which started before the kills: only what is older goes.
    ASSERT_TRUE(save_layers_to_file(new_layers, file));
    EXPECT_FALSE(fs::exists(stale));
    for (const fs::path& p : killed_left) EXPECT_TRUE(p == stale || fs::exists(p)) << p;

    // A program started after them clears the rest.
    ASSERT_EQ(save_in_new_process(old_layers, file), 0);
    for (const fs::path& p : {future, other_target, not_ours, folder}) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(test::read_file(file), old_text);
    std::size_t left = 0;
    for (const fs::path& p : temporaries_for(file)) left += (p != future && p != folder && p != not_ours);
    EXPECT_EQ(left, 0u);
    platform::override_executable_dir_for_tests(std::nullopt);
}

}  // namespace
