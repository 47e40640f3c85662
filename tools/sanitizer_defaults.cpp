// Built into every program of a sanitized build: the checks' settings and the list of the
// libraries' own leaks come with our programs instead of through the environment, where every
// helper the tests start (Xvfb, xkbcomp, python3, a shell) would inherit them.
#include <dlfcn.h>

extern "C" {

[[gnu::used, gnu::visibility("default")]] const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1";
}

[[gnu::used, gnu::visibility("default")]] const char* __lsan_default_options() {
    return "suppressions=" TAMSK_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

[[gnu::used, gnu::visibility("default")]] const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

}  // extern "C"

namespace {

// The Vulkan loader unloads the software driver before the leak check runs, which leaves its
// allocations without a library name to suppress them by. Held from the start, it stays mapped;
// opened local, it stands in for none of the loader's entry points.
[[gnu::constructor]] void keep_software_driver_loaded() {
    (void)dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace
