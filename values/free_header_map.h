// The string area's map of free headers: one bit per even offset of the data area, set exactly where a
// free block begins, and over it a summary with one bit per word of the map, set exactly where that
// word holds a bit, so that a search passes a long stretch of used blocks at once.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>

namespace values {

class FreeHeaderMap {
  public:
    void clear() {
        words_.fill(0);
        summary_.fill(0);
    }
    void mark_free(std::uint32_t header) {
        const std::uint32_t w = header >> 7;
        words_[w] |= std::uint64_t{1} << ((header >> 1) & 63);
        summary_[w >> 6] |= std::uint64_t{1} << (w & 63);
    }
    void mark_used(std::uint32_t header) {
        const std::uint32_t w = header >> 7;
        words_[w] &= ~(std::uint64_t{1} << ((header >> 1) & 63));
        if (words_[w] == 0) summary_[w >> 6] &= ~(std::uint64_t{1} << (w & 63));
    }
    // The free header at from moves up to to, inside its own block, as when a block is cut from a free
    // block's bottom and the rest stays free; most such moves stay within one word of the map.
    void move_free(std::uint32_t from, std::uint32_t to) {
        const std::uint32_t w = from >> 7;
        if (w != to >> 7) return move_across(from, to);
        assert(is_free(from) && !is_free(to) && "a free header moves within its own block");
        words_[w] ^= std::uint64_t{1} << ((from >> 1) & 63) | std::uint64_t{1} << ((to >> 1) & 63);
    }
    // The map's words from the one that holds header on, for a look at the bits over a stretch.
    const std::uint64_t* words_from(std::uint32_t header) const { return words_.data() + (header >> 7); }
    bool is_free(std::uint32_t header) const {
        return (words_[header >> 7] >> ((header >> 1) & 63) & 1u) != 0;
    }
    // Marks a free header at at + 2k for every bit k of bits (at even), leaving the summary to
    // summarise_span: a run lays down its passes' blocks word by word and summarises them once.
    void lay_free_bits(std::uint32_t at, std::uint64_t bits) {
        const std::uint32_t w = at >> 7;
        const std::uint32_t shift = (at >> 1) & 63;
        words_[w] |= bits << shift;
        // The bits shifted out of the word, by 64 - shift in two steps so that a shift of 0 carries none.
        if (const std::uint64_t carried = bits >> (63 - shift) >> 1; carried != 0 && w + 1 < kWords)
            words_[w + 1] |= carried;
    }
    // The summary made exact again, after lay_free_bits, for the words that hold the offsets from from
    // to to.
    void summarise_span(std::uint32_t from, std::uint32_t to);
    // The first free header at or above from and below end, or end.
    std::uint32_t next_free(std::uint32_t from, std::uint32_t end) const;
    // Clears every header from from up to the word that holds end.
    void forget_from(std::uint32_t from, std::uint32_t end);
    // The free headers marked, and whether the summary tells exactly which words hold them.
    int count() const;
    bool summary_holds() const;
    bool operator==(const FreeHeaderMap&) const = default;

  private:
    static constexpr std::uint32_t kWords = 65536 / 2 / 64;
    void move_across(std::uint32_t from, std::uint32_t to); // move_free into another word
    // The first word at or above w that holds a bit, or kWords.
    std::uint32_t next_marked_word(std::uint32_t w) const;
    void summarise(std::uint32_t w) {
        const std::uint64_t bit = std::uint64_t{1} << (w & 63);
        summary_[w >> 6] = words_[w] != 0 ? summary_[w >> 6] | bit : summary_[w >> 6] & ~bit;
    }

    std::array<std::uint64_t, kWords> words_{};
    std::array<std::uint64_t, kWords / 64> summary_{};
};

} // namespace values
