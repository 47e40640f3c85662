#pragma once
// Crash reporting: an internal check that fails (panic) or an exception that nothing handles is
// written into the log as a framed block before the default crash output.
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace crash {

// Thrown by panic(); carries where the check failed.
class Panic : public std::runtime_error {
public:
    Panic(const std::string& message, std::source_location where) : std::runtime_error(message), where_(where) {}
    const std::source_location& where() const { return where_; }

private:
    std::source_location where_;
};

// An internal check failed: unwinds to the thread's top, where the hook reports it.
[[noreturn]] void panic(const std::string& message, std::source_location where = std::source_location::current());

// 1 for the first thread that asks (the main thread calls this first), 2 for the next, and so on.
std::uint64_t thread_number();

struct Fault {
    std::optional<std::string> message;  // none when the fault carries no text
    std::string location;                // "file:line:column"
};

// Describes the exception in flight.
Fault fault_from_exception(std::exception_ptr e);

// Replaces the process's terminate handler with one that writes the block, keeping the old one
// to call afterwards.
void install_panic_hook();

// Writes the eight-line block at ERROR under "tamsk".
void crash_panic_hook(const Fault& fault);

// Runs a thread body so that a fault escaping it ends only that thread: the block is logged and
// the fault printed on standard error, and the process keeps running.
void run_guarded(const std::function<void()>& body);

}  // namespace crash
