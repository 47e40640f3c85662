// File dialogs: the scripted seam, the GTK filters, and the real GTK dialog on a virtual display.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_dialog.h"
#include "test_support.h"

namespace {

using platform::FileDialogKind;

// The queue is consumed in order whatever the kind of question, so the queued cancel answers the
// open call; a third question finds the queue empty and is treated as a cancel.
TEST(ScriptedFileDialog, AnswersInOrderRecordsQuestionsAndCancelsWhenOutOfAnswers) {
    platform::ScriptedFileDialog dialog;
    dialog.answer("/tmp/a.tamsk");
    dialog.cancel();

    EXPECT_EQ(dialog.save(platform::document_save_dialog()), std::filesystem::path("/tmp/a.tamsk"));
    EXPECT_EQ(dialog.open(platform::document_open_dialog()), std::nullopt);
    EXPECT_EQ(dialog.save(platform::svg_export_dialog()), std::nullopt);  // nothing queued

    // Every question is recorded, including the one answered by the empty queue, each with its
    // kind and its full request.
    ASSERT_EQ(dialog.asked().size(), 3u);
    EXPECT_EQ(dialog.asked()[0], (platform::ScriptedFileDialog::Asked{FileDialogKind::Save,
                                                                        platform::document_save_dialog()}));
    EXPECT_EQ(dialog.asked()[1].kind, FileDialogKind::Open);
    EXPECT_EQ(dialog.asked()[2].request.proposed_name, "export.svg");
    EXPECT_EQ(dialog.pending_answers(), 0u);
}

// The filters are taken by position, so reordering the image export filters changes which is PNG
// and which is JPEG here. Only the last extension after a dot counts: a bare "png" has no dot and
// is rejected, and "a.jpeg.svg" ends in svg.
TEST(GtkFileDialog, FiltersMatchTheirExtensionsOnly) {
    auto filters = platform::image_export_dialog().filters;
    ASSERT_EQ(filters.size(), 4u);
    const auto& png = filters[0];
    const auto& jpeg = filters[1];
    EXPECT_TRUE(platform::gtk_filter_accepts(png, "drawing.png"));
    EXPECT_FALSE(platform::gtk_filter_accepts(png, "drawing.jpg"));
    EXPECT_FALSE(platform::gtk_filter_accepts(png, "png"));
    EXPECT_TRUE(platform::gtk_filter_accepts(jpeg, "a.jpg"));
    EXPECT_TRUE(platform::gtk_filter_accepts(jpeg, "a.jpeg"));
    EXPECT_FALSE(platform::gtk_filter_accepts(jpeg, "a.jpeg.svg"));
    // A name with a space and capitals still matches on its extension.
    EXPECT_TRUE(platform::gtk_filter_accepts(platform::document_open_dialog().filters[0], "My Drawing.tamsk"));
}

// A private X server for the real dialog; without one the test skips, saying why.
class VirtualDisplay {
public:
    // On any failure name_ stays empty and why_ says why; callers test name() for emptiness rather
    // than catching anything.
    VirtualDisplay() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0) {
            why_ = "Xvfb or xdotool is not installed";
            return;
        }
        // With -displayfd, Xvfb picks a free display itself and writes its number to the write end
        // of this pipe, so no number has to be guessed here.
        int fds[2];
        if (::pipe(fds) != 0) {
            why_ = "no pipe for Xvfb's display number";
            return;
        }
        std::string fd_text = std::to_string(fds[1]);
        std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", fd_text, "-nolisten", "tcp", "-screen", "0",
                                      "1280x800x24"};
        std::vector<char*> argv;
        // argv points into the strings held by args, so args must outlive the posix_spawn call.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child drops its copy of the read end and sends its stdout and stderr to /dev/null,
        // so the parent is the only reader of the pipe.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A clean environment: the server and the keymap compiler it starts get nothing of ours.
        std::string path = "PATH=/usr/bin:/bin";
        char* envp[] = {path.data(), nullptr};
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // With the parent's write end already closed, the read loop below reaches end of file if
        // Xvfb exits without writing, instead of blocking.
        if (rc != 0) {
            pid_ = -1;
            ::close(fds[0]);
            why_ = "Xvfb could not be started";
            return;
        }
        // Bytes are read one at a time up to the first newline; a reply of "1\n" would give the
        // name ":1".
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        } else {
            // Xvfb has exited here; waiting reaps it and gives the status reported in why_.
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            why_ = "Xvfb ended without giving a display number (status " + std::to_string(status) + ")";
        }
    }
    // Only a server that was started and is still owned is stopped and reaped.
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }
    const std::string& why() const { return why_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string why_;
};

class RealFileDialog : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The display is allocated even when it fails, so that each SetUp can report its reason.
        display = new VirtualDisplay();
        // Only with a working display is the process environment pointed at it, with a private
        // runtime folder, in-memory GSettings and no accessibility bridge.
        if (display->name().empty()) return;
        ::mkdir(runtime_dir.c_str(), 0700);
        ::setenv("DISPLAY", display->name().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
    }
    // Deleting the display stops Xvfb through its destructor; the runtime folder is removed
    // afterwards.
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
        std::filesystem::remove_all(runtime_dir);
    }
    void SetUp() override {
        if (display->name().empty()) GTEST_SKIP() << display->why();
    }

    // Types into the dialog from another thread while this one waits in the modal dialog. Keys can
    // get lost on a loaded machine; if the dialog is still open well after the typing, Escape ends
    // it, so the test fails with a wrong answer instead of hanging in the modal loop.
    static std::future<void> drive(std::vector<std::vector<std::string>> steps) {
        // Reset before the driver thread starts, so a true left over from an earlier dialog does
        // not cut its retries short.
        dialog_done = false;
        return std::async(std::launch::async, [steps = std::move(steps)] {
            std::map<std::string, std::optional<std::string>> env{{"DISPLAY", display->name()}};
            // The search waits until a visible window of this process exists, bounded to 30
            // seconds by timeout; the first window id it prints is the one focused.
            auto found = test::run_program(
                "/usr/bin/timeout",
                {"30", "/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(::getpid())},
                env);
            std::string wid = found.out.substr(0, found.out.find('\n'));
            test::run_program("/usr/bin/xdotool", {"windowfocus", "--sync", wid}, env);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // keys sent at once are dropped
            for (const auto& step : steps) {
                // The final step, usually Return, waits a second so that the typed text has
                // settled.
                std::this_thread::sleep_for(std::chrono::milliseconds(step == steps.back() ? 1000 : 300));
                test::run_program("/usr/bin/xdotool", step, env);
            }
            // Polls every 50 ms and returns early once the main thread sets dialog_done;
            // wait(2000) makes at most 40 polls.
            auto wait = [](int ms) {
                for (int i = 0; i < ms / 50 && !dialog_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            };
            // The location field's completion can swallow the first Return: repeat the last key.
            for (int i = 0; i < 3 && !dialog_done; ++i) {
                wait(2000);
                if (!dialog_done) test::run_program("/usr/bin/xdotool", steps.back(), env);
            }
            wait(2000);
            // Up to 20 Escapes half a second apart, about ten seconds in all, before the driver
            // gives up.
            for (int i = 0; i < 20 && !dialog_done; ++i) {
                test::run_program("/usr/bin/xdotool", {"key", "Escape"}, env);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
    }

    // Written by the main thread once the modal call returns, and read by the driver thread to
    // stop retrying.
    static inline std::atomic<bool> dialog_done{false};
    static inline VirtualDisplay* display = nullptr;
    // The process id in the name keeps parallel runs of this suite in separate folders.
    static inline std::filesystem::path runtime_dir =
        std::filesystem::temp_directory_path() / ("tamsk-dialog-test-" + std::to_string(::getpid()));
};

TEST_F(RealFileDialog, SaveGivesTheTypedPathUnchangedAndEscapeCancels) {
    test::TempDir dir;
    platform::GtkFileDialog dialog;
    auto target = dir / "drawing";  // no extension: none may be added

    // ctrl+a selects the proposed name, so the typed path replaces it instead of being appended.
    auto typing = drive({{"key", "ctrl+a"}, {"type", "--delay", "10", target.string()}, {"key", "Return"}});
    auto chosen = dialog.save(platform::document_save_dialog());
    // Set before get(), so the driver stops repeating keys and sending Escape.
    dialog_done = true;
    typing.get();
    EXPECT_EQ(chosen, target);

    // The same dialog object is reused; Escape on the second dialog must give no path.
    auto escaping = drive({{"key", "Escape"}});
    EXPECT_EQ(dialog.save(platform::image_export_dialog()), std::nullopt);
    dialog_done = true;
    escaping.get();
}

TEST_F(RealFileDialog, OpenGivesTheChosenFile) {
    test::TempDir dir;
    auto file = dir / "picture.tamsk";
    test::write_file(file, "{}");
    platform::GtkFileDialog dialog;

    // ctrl+l opens the location field, where the full path can be typed.
    auto typing = drive({{"key", "ctrl+l"}, {"type", "--delay", "10", file.string()}, {"key", "Return"}});
    auto chosen = dialog.open(platform::document_open_dialog());
    dialog_done = true;
    typing.get();
    EXPECT_EQ(chosen, file);
}

}  // namespace
