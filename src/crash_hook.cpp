/*
 * Reports faults: both the terminate handler and the thread-body guard turn the exception in
 * flight into a Fault and write it as a framed ERROR block. install_panic_hook should run first on
 * the main thread so that thread gets number 1; it keeps the previous terminate handler, which
 * on_terminate calls after the block before aborting.
 */
#include "crash_hook.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "platform/logging.h"

namespace crash {
namespace {

// Whatever set_terminate returned; when null, on_terminate goes straight to abort.
std::terminate_handler kept_handler = nullptr;

std::string format_location(const std::source_location& w) {
    return fmt::format("{}:{}:{}", w.file_name(), w.line(), w.column());
}

std::string rule() {
    std::string r;
    for (int i = 0; i < 55; ++i) r += "\u2550";
    return r;
}

[[noreturn]] void on_terminate() {
    if (auto e = std::current_exception()) crash_panic_hook(fault_from_exception(e));
    else crash_panic_hook(Fault{std::string("terminate called without an active exception"), "unknown"});
    if (kept_handler) kept_handler();
    std::abort();
}

}  // namespace

void panic(const std::string& message, std::source_location where) { throw Panic(message, where); }

std::uint64_t thread_number() {
    static std::atomic<std::uint64_t> next{1};
    // Initialised once per thread on its first call, so each thread draws one counter value and
    // keeps it.
    thread_local std::uint64_t mine = next.fetch_add(1);
    return mine;
}

// Rethrowing recovers the payload's type; only Panic carries a location, and a payload of none of
// the listed types yields no message.
Fault fault_from_exception(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const Panic& p) {
        return {std::string(p.what()), format_location(p.where())};
    } catch (const std::exception& ex) {
        return {std::string(ex.what()), "unknown"};
    } catch (const std::string& s) {
        return {s, "unknown"};
    } catch (const char* s) {
        return {std::string(s), "unknown"};
    } catch (...) {
        return {std::nullopt, "unknown"};
    }
}

void install_panic_hook() {
    thread_number();  // the main thread is ThreadId(1)
    kept_handler = std::set_terminate(on_terminate);
}

void crash_panic_hook(const Fault& fault) {
    auto& log = logging::logger("tamsk");
    const std::string r = rule();
    log.error("{}", r);
    log.error("PANIC DETECTED - APPLICATION CRASH");
    log.error("{}", r);
    log.error("Location: {}", fault.location);
    log.error("Message: {}", fault.message.value_or("Unknown panic payload"));
    log.error("Thread: ThreadId({})", thread_number());
    log.error("{}", r);
    log.error("Please report this crash with the log file attached");
}

void run_guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        Fault fault = fault_from_exception(std::current_exception());
        crash_panic_hook(fault);
        std::fprintf(stderr, "thread ThreadId(%llu) panicked at %s:\n%s\n",
                     static_cast<unsigned long long>(thread_number()), fault.location.c_str(),
                     fault.message.value_or("Unknown panic payload").c_str());
    }
}

}  // namespace crash
