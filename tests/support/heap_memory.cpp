// Fresh memory for a host without page mappings, as the portable build has it: the machine's areas
// come from the C++ heap already zeroed, and a zeroing writes every byte. Slower on large spans than
// the POSIX host's, the same to everything above.
#include "platform/fresh_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

void* take_fresh_memory(std::size_t size) {
    void* at = std::calloc(size == 0 ? 1 : size, 1);
    if (at == nullptr) throw std::bad_alloc();
    return at;
}

void give_back_fresh_memory(void* at, std::size_t) noexcept {
    std::free(at);
}

void zero_bytes(void* at, std::size_t size) noexcept {
    std::memset(at, 0, size);
}

} // namespace platform
