/*
 * Searches and bulk updates over a two-level bitmap of even offsets. An offset's word is its value
 * >> 7 and its bit (offset >> 1) & 63; that word's own bit sits in the summary. Offset 0xB6C0, for
 * instance, is bit 32 of word 365, summarised by bit 45 of summary word 5. Each change of words_
 * must reach summary_ before the next search, which skips words whose summary bit is clear.
 */
#include "values/free_header_map.h"

#include <algorithm>

namespace values {

// Leaving a word may empty it and entering one may fill it, so both summary bits need attention,
// unlike a move within one word.
void FreeHeaderMap::move_across(std::uint32_t from, std::uint32_t to) {
    mark_used(from);
    mark_free(to);
}

// Laying bits only adds them: a word that holds none now held none before, and its summary bit is
// already clear.
void FreeHeaderMap::summarise_span(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t last = std::min(to >> 7, kWords - 1);
    for (std::uint32_t first = from >> 7; first <= last; first = (first | 63) + 1) {
        std::uint64_t marked = 0;
        for (std::uint32_t w = first; w <= std::min(last, first | 63); ++w)
            marked |= std::uint64_t{words_[w] != 0} << (w & 63);
        summary_[first >> 6] |= marked;
    }
}

std::uint32_t FreeHeaderMap::next_marked_word(std::uint32_t w) const {
    std::uint32_t s = w >> 6;
    // A search that starts after the last word arrives with w = 512, which is summary word 8, one
    // past the end.
    if (s >= summary_.size()) return kWords;
    std::uint64_t bits = summary_[s] & (~std::uint64_t{0} << (w & 63));
    while (bits == 0) {
        if (++s >= summary_.size()) return kWords;
        bits = summary_[s];
    }
    return (s << 6) + static_cast<std::uint32_t>(std::countr_zero(bits));
}

std::uint32_t FreeHeaderMap::next_free(std::uint32_t from, std::uint32_t end) const {
    if (from >= end) return end;
    std::uint32_t w = from >> 7;
    std::uint64_t bits = words_[w] & (~std::uint64_t{0} << ((from >> 1) & 63));
    if (bits == 0) {
        w = next_marked_word(w + 1);
        if (w > (end >> 7)) return end;
        bits = words_[w];
    }
    return std::min<std::uint32_t>(end, (w << 7) + 2u * static_cast<std::uint32_t>(std::countr_zero(bits)));
}

void FreeHeaderMap::forget_from(std::uint32_t from, std::uint32_t end) {
    std::uint32_t w = from >> 7;
    const std::uint32_t last = std::min(end >> 7, kWords - 1);
    if (w > last) return;
    // Headers below from share this word and must survive, so its summary bit is recomputed rather
    // than simply cleared.
    words_[w] &= ~(~std::uint64_t{0} << ((from >> 1) & 63));
    summarise(w);
    if (w == last) return;
    std::fill(words_.begin() + w + 1, words_.begin() + last + 1, 0);
    // The summary bits of words w + 1 to last, cleared a summary word at a time.
    for (std::uint32_t first = w + 1; first <= last; first = (first | 63) + 1) {
        const std::uint32_t top = std::min(last, first | 63);
        // For words 366 to 370 the span is bits 46 to 50 of summary word 5.
        const std::uint64_t span =
            (~std::uint64_t{0} >> (63 - (top & 63))) & (~std::uint64_t{0} << (first & 63));
        summary_[first >> 6] &= ~span;
    }
}

int FreeHeaderMap::count() const {
    int marked = 0;
    for (const std::uint64_t bits : words_)
        marked += std::popcount(bits);
    return marked;
}

bool FreeHeaderMap::summary_holds() const {
    for (std::uint32_t w = 0; w < kWords; ++w) {
        if ((words_[w] != 0) != ((summary_[w >> 6] >> (w & 63) & 1u) != 0)) return false;
    }
    return true;
}

} // namespace values
