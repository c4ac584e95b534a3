// Memory the program maps for itself and that holds pointers to the heap (the machine, the program's
// stack), told to the leak sanitizer of a sanitized build: it looks for pointers in the heap, the
// globals and the threads' stacks only, and a program that ends where it stands still holds them there.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TALVEN_LEAK_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEN_LEAK_ROOTS 1
#endif
#endif
#ifdef TALVEN_LEAK_ROOTS
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

inline void hold_as_leak_root([[maybe_unused]] const void* at, [[maybe_unused]] std::size_t size) {
#ifdef TALVEN_LEAK_ROOTS
    __lsan_register_root_region(at, size);
#endif
}

inline void release_leak_root([[maybe_unused]] const void* at, [[maybe_unused]] std::size_t size) {
#ifdef TALVEN_LEAK_ROOTS
    __lsan_unregister_root_region(at, size);
#endif
}

} // namespace platform
