// The framed crash block: text and non-text faults, the thread it names, and that a fault on a
// guarded thread ends only that thread.
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "crash_hook.h"
#include "platform/logging.h"
#include "test_support.h"

namespace {

std::string rule() {
    std::string r;
    for (int i = 0; i < 55; ++i) r += "\u2550";
    return r;
}

[[noreturn]] void throw_boom() { throw std::runtime_error("boom"); }
// Nothing above this frame catches: the exception goes straight to the terminate handler.
void escape_unhandled() noexcept { throw_boom(); }

struct CrashHook : ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
        logging::LoggingSetup s;
        s.log_dir = dir / "logs";
        s.colour = false;
        s.console = std::tmpfile();
        ASSERT_TRUE(logging::init_logging(s));
    }
    // The messages of the log lines written so far.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir / "logs")) {
            std::istringstream in(test::read_file(e.path()));
            for (std::string l; std::getline(in, l);) out.push_back(l.substr(l.find(": ") + 2));
        }
        return out;
    }
};

TEST_F(CrashHook, BlockForAGuardedThreadFault) {
    crash::thread_number();  // this thread first, as the main thread would be
    std::uint64_t worker_id = 0;
    testing::internal::CaptureStderr();
    std::thread t([&] {
        crash::run_guarded([&] {
            worker_id = crash::thread_number();
            crash::panic("index out of range");
        });
    });
    t.join();
    std::string err = testing::internal::GetCapturedStderr();

    auto m = messages();
    ASSERT_EQ(m.size(), 9u);  // the "Logging initialized" line, then the block
    EXPECT_EQ(m[1], rule());
    EXPECT_EQ(m[2], "PANIC DETECTED - APPLICATION CRASH");
    EXPECT_EQ(m[3], rule());
    EXPECT_TRUE(m[4].starts_with("Location: ")) << m[4];
    EXPECT_NE(m[4].find("crash_hook_test.cpp:"), std::string::npos) << m[4];
    EXPECT_EQ(m[5], "Message: index out of range");
    EXPECT_EQ(m[6], "Thread: ThreadId(" + std::to_string(worker_id) + ")");
    EXPECT_NE(worker_id, crash::thread_number());
    EXPECT_EQ(m[7], rule());
    EXPECT_EQ(m[8], "Please report this crash with the log file attached");
    EXPECT_NE(err.find("index out of range"), std::string::npos);  // the default output follows
}

TEST_F(CrashHook, FaultWithoutTextSaysUnknownPayload) {
    crash::run_guarded([] { throw 42; });
    auto m = messages();
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m[5], "Message: Unknown panic payload");
}

TEST_F(CrashHook, UnhandledExceptionOnTheMainThreadIsReportedThenEndsTheProcess) {
    EXPECT_DEATH(
        {
            crash::install_panic_hook();
            escape_unhandled();
        },
        "boom");
    auto m = messages();
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m[5], "Message: boom");
    EXPECT_EQ(m[6], "Thread: ThreadId(1)");
}

}  // namespace
