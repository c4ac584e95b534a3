// The string area on arbitrary operation sequences, against the reference written from its rules:
// any difference in blocks, search start, allocation count, failures or the invariant is a crash, and
// so is a skipped cycle that its replay does not find as it was.
#include "fuzz/string_area_duel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Skipped cycles are replayed and checked here too, as in debug builds: a skip whose snapshot
    // missed something stops with an error nobody catches.
    values::PassCycles::set_replay_every(4);
    // The first byte picks the area: small ones reach their end within a few operations.
    const std::uint32_t extra = data[0] == 255 ? 65536u - values::layout::kMinimumSize : 2u * data[0] + 62u;
    reference::Duel duel(values::layout::kMinimumSize + extra);
    std::size_t at = 1;
    auto next = [&] { return at < size ? data[at++] : std::uint8_t{0}; };
    while (at < size) {
        const std::string difference = duel.step(next);
        if (!difference.empty()) {
            std::fprintf(stderr, "string area differs from the reference: %s\n", difference.c_str());
            std::abort();
        }
    }
    return 0;
}
