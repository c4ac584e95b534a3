// Fresh memory: private anonymous mappings of the host, recorded so that a zeroing knows which spans
// it may hand back (a page of a file's private mapping handed back would read as the file again).
#include "platform/pc/fresh_memory.h"

#include "platform/host/leak_roots.h"
#include "platform/host/memory_shortage.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// A span worth handing back: below this many pages, writing them over costs less than the call.
constexpr std::size_t kPagesWorthHandingBack = 4;

struct Mapping {
    std::uintptr_t start = 0;
    std::size_t size = 0;
};

// The machine takes one area a run; a few more are kept for the tests' machines.
std::array<Mapping, 8> mappings;

std::uintptr_t page_size() {
    static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return kPage;
}

std::size_t rounded_to_pages(std::size_t size) {
    return (size + page_size() - 1) & ~(page_size() - 1);
}

bool in_fresh_memory(std::uintptr_t start, std::size_t size) {
    for (const Mapping& mapping : mappings)
        if (mapping.size != 0 && start >= mapping.start && start + size <= mapping.start + mapping.size)
            return true;
    return false;
}

} // namespace

void* take_fresh_memory(std::size_t size) {
    const std::size_t mapped = rounded_to_pages(size == 0 ? 1 : size);
    void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) end_without_memory();
    hold_as_leak_root(at, mapped);
    for (Mapping& mapping : mappings) {
        if (mapping.size == 0) {
            mapping = {reinterpret_cast<std::uintptr_t>(at), mapped};
            break;
        }
    }
    return at;
}

void give_back_fresh_memory(void* at, std::size_t size) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    for (Mapping& mapping : mappings)
        if (mapping.start == start) mapping = {};
    release_leak_root(at, rounded_to_pages(size == 0 ? 1 : size));
    munmap(at, rounded_to_pages(size == 0 ? 1 : size));
}

void zero_bytes(void* at, std::size_t size) noexcept {
    auto* bytes = static_cast<unsigned char*>(at);
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t first_page = (start + page_size() - 1) & ~(page_size() - 1);
    const std::uintptr_t end_page = (start + size) & ~(page_size() - 1);
    // A mapping that cannot be handed back (locked pages) is written over after all.
    if (size < (kPagesWorthHandingBack + 2) * page_size() || !in_fresh_memory(start, size) ||
        madvise(reinterpret_cast<void*>(first_page), end_page - first_page, MADV_DONTNEED) != 0) {
        std::memset(bytes, 0, size);
        return;
    }
    std::memset(bytes, 0, first_page - start);
    std::memset(bytes + (end_page - start), 0, start + size - end_page);
}

} // namespace platform
