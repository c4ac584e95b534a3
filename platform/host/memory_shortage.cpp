#include "platform/host/memory_shortage.h"

#include "platform/host/emergency.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <sys/mman.h>
#include <typeinfo>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kLine[] = "talven-sort: out of memory";

std::terminate_handler found_terminate = nullptr;

void write_all(const char* text, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = write(STDERR_FILENO, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void on_refused_allocation() {
    end_without_memory();
}

// An exception that finds no room, not even in the run-time's reserve, ends in terminate with none
// active; so does one thrown for memory that was refused. Any other reason keeps its usual end.
// The exception is looked at by its type only: rethrowing it to catch it would need memory again.
void on_terminate() {
    const std::type_info* active = abi::__cxa_current_exception_type();
    if (active == nullptr || *active == typeid(std::bad_alloc)) end_without_memory();
    if (found_terminate != nullptr) found_terminate();
    std::abort();
}

} // namespace

void end_without_memory_when_refused() {
    std::set_new_handler(on_refused_allocation);
    found_terminate = std::set_terminate(on_terminate);
}

void ensure_memory_to_spare(std::size_t bytes, const char* detail) noexcept {
    // Address space only, no page made: the limit that refuses memory counts the one as the other.
    void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) end_without_memory(detail);
    munmap(room, bytes);
}

void end_without_memory(const char* detail) noexcept {
    hand_back_terminal_from_signal();
    run_emergency_cleanup();
    write_all(kLine, sizeof kLine - 1);
    if (detail != nullptr) {
        write_all(": ", 2);
        write_all(detail, std::strlen(detail));
    }
    write_all("\n", 1);
    _exit(kOutOfMemoryStatus);
}

} // namespace platform
