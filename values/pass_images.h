// The images of the passes that a run of marquee steps lays into the string area: the free blocks
// that the three pieces of one text leave there for a whole period of steps, made once per text and
// laid down in wide words.
#pragma once

#include "values/free_header_map.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace values {

// Where a pass cuts a text of n bytes into its three pieces: [0, first), [first, second), [second, n).
struct PassCuts {
    std::uint16_t first;
    std::uint16_t second;
    bool operator==(const PassCuts&) const = default;
};

// The three pieces a pass's cuts make of a text of n bytes, as offsets into it and counts.
struct CutPiece {
    std::uint32_t from;
    std::uint32_t count;
};
// Inline: a run above the hint cuts every pass's pieces one by one.
inline std::array<CutPiece, 3> pieces_of(PassCuts cuts, std::uint16_t n) {
    assert(cuts.first <= cuts.second && cuts.second <= n && "the cuts lie on the text");
    return {{{0, cuts.first},
             {cuts.first, std::uint32_t{cuts.second} - cuts.first},
             {cuts.second, std::uint32_t{n} - cuts.second}}};
}

// The bytes that passes put into the area, with a mask of the bytes they leave as they were (the pads
// after odd pieces, and what lies past the blocks), and a bit for each block's header: bit k of word
// w for the header at 128 w + 2 k of the image. Where each pass's blocks end is kept too, so that a
// run that holds only the first passes lays down that part of the image.
template <std::size_t Bytes, std::size_t Passes> class BlockImage {
  public:
    static_assert(Bytes % 16 == 0 && Bytes <= 1024, "an image is whole vectors, its headers in 8 map words");
    static_assert(Bytes / 4 <= 255, "the blocks after each pass, of 4 bytes at least, are counted in 8 bits");
    void clear() {
        size_ = 0;
        blocks_ = 0;
        passes_ = 0;
        bytes_.fill(0);
        keep_.fill(0xFF);
        header_bits_.fill(0);
    }
    // Appends the pass's blocks; false, with the image as it was, when they do not fit.
    bool add_pass(const std::uint8_t* text, std::uint16_t n, PassCuts cuts);
    std::uint32_t size() const { return size_; }
    unsigned blocks() const { return blocks_; }
    unsigned passes() const { return passes_; }
    // The bytes and blocks of the first passes, 1 to passes().
    std::uint32_t size_of(unsigned passes) const { return ends_[passes - 1]; }
    unsigned blocks_of(unsigned passes) const { return block_ends_[passes - 1]; }
    // The bytes lay_down writes: the size rounded up to whole vectors, those past it as they were.
    std::uint32_t laid_bytes() const { return (size_ + 15u) & ~15u; }
    // The image at offset at of the area's bytes, whose laid bytes from at on lie in the area, and its
    // headers' bits set in the map, whose summary the run makes exact once it is laid. Inline: a run
    // lays one per period.
    void lay_down(std::uint8_t* area, std::uint32_t at, FreeHeaderMap& map) const;
    // The blocks of the first passes alone, 1 to passes(), at offset at, whose size_of(passes) bytes
    // from at on lie in the area: the bytes past them stay as they were, and so do the map's bits.
    void lay_first(std::uint8_t* area, std::uint32_t at, FreeHeaderMap& map, unsigned passes) const;

  private:
    // Nothing is set until clear(): the images live in the machine's fresh memory, whose pages are
    // made only when first written, and most jobs use few of them.
    std::uint32_t size_;
    unsigned blocks_;
    unsigned passes_;
    std::array<std::uint16_t, Passes> ends_;      // the size after each pass
    std::array<std::uint8_t, Passes> block_ends_; // the blocks after each pass
    std::array<std::uint8_t, Bytes> bytes_;
    std::array<std::uint8_t, Bytes> keep_; // 0xFF where the area's byte stays
    std::array<std::uint64_t, (Bytes + 127) / 128> header_bits_;
};

// The images of the text last passed: one per period of steps that a run repeats, each found by the
// first cut of its first step. (An image of a single step saves less than it costs to look up where
// the periods lay most of a run.)
class PassImages {
  public:
    static constexpr std::size_t kPeriodBytes = 512;
    static constexpr std::size_t kPeriodSteps = 32;
    using PeriodImage = BlockImage<kPeriodBytes, kPeriodSteps>;

    // Another text than the last, or the last one changed, has every image made anew.
    void use_text(const std::uint8_t* text, std::uint16_t n);
    // The image of the period that the run begins with, its steps up to the first that repeats its
    // first, when the run holds them all and their blocks fit in one image; null otherwise. The
    // period's steps in count.
    const PeriodImage* period(const std::uint8_t* text, std::uint16_t n, std::span<const PassCuts> run,
                              std::size_t& count);
    // The image whose first steps the run begins with, where no period() is found there: the run
    // ends before the period does, or leaves it. Those steps in count, at least one; null where there
    // is no such image.
    const PeriodImage* first_steps(std::span<const PassCuts> run, std::size_t& count) const;

  private:
    static constexpr std::size_t kImages = 16;
    // What tells which images are made lies apart from them, so that only images in use are touched.
    struct Period {
        std::array<PassCuts, kPeriodSteps> cuts;
        PeriodImage image;
    };
    std::array<std::uint8_t, kImages> period_steps_{}; // 0 for no image
    static constexpr std::size_t kTextBytes = 32;      // a longer text has its images made anew every run
    std::array<std::uint8_t, kTextBytes> text_{};
    std::uint16_t length_ = 0xFFFF;
    std::array<Period, kImages> periods_;
};

template <std::size_t Bytes, std::size_t Passes>
inline void BlockImage<Bytes, Passes>::lay_down(std::uint8_t* area, std::uint32_t at,
                                                FreeHeaderMap& map) const {
    // Bytes at a time, in a loop the compiler turns into wide words: the image and the area never
    // overlap, and the count is whole vectors.
    std::uint8_t* __restrict to = area + at;
    const std::uint8_t* __restrict bytes = bytes_.data();
    const std::uint8_t* __restrict keep = keep_.data();
    const std::uint32_t count = laid_bytes();
#pragma GCC unroll 2
    for (std::uint32_t i = 0; i < count; ++i)
        to[i] = static_cast<std::uint8_t>((to[i] & keep[i]) | bytes[i]);
    // Each word of header bits holds the headers of 128 bytes of the image.
    const std::uint32_t words = (size_ + 127) / 128;
    for (std::uint32_t w = 0; w < words; ++w)
        map.lay_free_bits(at + 128 * w, header_bits_[w]);
}

template <std::size_t Bytes, std::size_t Passes>
inline void BlockImage<Bytes, Passes>::lay_first(std::uint8_t* area, std::uint32_t at, FreeHeaderMap& map,
                                                 unsigned passes) const {
    assert(passes >= 1 && passes <= passes_ && "the image holds the passes");
    std::uint8_t* __restrict to = area + at;
    const std::uint8_t* __restrict bytes = bytes_.data();
    const std::uint8_t* __restrict keep = keep_.data();
    const std::uint32_t size = ends_[passes - 1];
    // Whole vectors, then the few bytes before the next pass's blocks.
    const std::uint32_t whole = size & ~15u;
#pragma GCC unroll 2
    for (std::uint32_t i = 0; i < whole; ++i)
        to[i] = static_cast<std::uint8_t>((to[i] & keep[i]) | bytes[i]);
    for (std::uint32_t i = whole; i < size; ++i)
        to[i] = static_cast<std::uint8_t>((to[i] & keep[i]) | bytes[i]);
    // The headers from size on are the later passes'. Every header is even, and size too.
    const std::uint32_t words = (size + 127) / 128;
    for (std::uint32_t w = 0; w < words; ++w) {
        const std::uint32_t below = (size - 128 * w) / 2; // the header bits of this word below size
        const std::uint64_t mask = below >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << below) - 1;
        map.lay_free_bits(at + 128 * w, header_bits_[w] & mask);
    }
}

} // namespace values
