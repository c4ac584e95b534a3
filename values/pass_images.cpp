#include "values/pass_images.h"

#include <algorithm>
#include <cassert>
#include <type_traits>

namespace values {

// Each piece's free block: its header, low byte first as the data area keeps its words, then its
// bytes; the pad after an odd piece keeps what lay there.
template <std::size_t Bytes, std::size_t Passes>
bool BlockImage<Bytes, Passes>::add_pass(const std::uint8_t* text, std::uint16_t n, PassCuts cuts) {
    const std::array<CutPiece, 3> pieces = pieces_of(cuts, n);
    std::uint32_t at = size_;
    for (const CutPiece& piece : pieces) {
        if (piece.count != 0) at += ((piece.count + 1u) & ~1u) + 2;
    }
    if (at > Bytes || passes_ == Passes) return false;
    at = size_;
    for (const CutPiece& piece : pieces) {
        if (piece.count == 0) continue;
        const std::uint32_t m = (piece.count + 1u) & ~1u;
        bytes_[at] = static_cast<std::uint8_t>(m + 1);
        bytes_[at + 1] = static_cast<std::uint8_t>((m + 1) >> 8);
        std::memcpy(bytes_.data() + at + 2, text + piece.from, piece.count);
        std::fill_n(keep_.data() + at, piece.count + 2, std::uint8_t{0});
        header_bits_[at / 128] |= std::uint64_t{1} << ((at / 2) & 63);
        ++blocks_;
        at += m + 2;
    }
    size_ = at;
    ends_[passes_] = static_cast<std::uint16_t>(at);
    block_ends_[passes_] = static_cast<std::uint8_t>(blocks_);
    ++passes_;
    return true;
}

template class BlockImage<PassImages::kPeriodBytes, PassImages::kPeriodSteps>;

void PassImages::use_text(const std::uint8_t* text, std::uint16_t n) {
    if (n == length_ && n <= text_.size() && std::memcmp(text, text_.data(), n) == 0) return;
    period_steps_.fill(0);
    length_ = n;
    std::memcpy(text_.data(), text, std::min<std::size_t>(n, text_.size()));
}

static_assert(std::has_unique_object_representations_v<PassCuts>, "cuts compare as their bytes");

// A period is looked for only where the run shows its first step again, so a run that holds one
// whole period and the step after it makes the image; a later run uses it where it holds the period.
const PassImages::PeriodImage* PassImages::period(const std::uint8_t* text, std::uint16_t n,
                                                  std::span<const PassCuts> run, std::size_t& count) {
    if (run.empty()) return nullptr;
    const std::size_t slot = run[0].first % kImages;
    Period& period = periods_[slot];
    std::uint8_t& made = period_steps_[slot];
    if (made != 0 && period.cuts[0] == run[0]) {
        if (made > run.size() || std::memcmp(period.cuts.data(), run.data(), made * sizeof(PassCuts)) != 0)
            return nullptr;
        count = made;
        return &period.image;
    }
    const std::size_t limit = std::min(run.size() - 1, kPeriodSteps);
    std::size_t steps = 1;
    while (steps <= limit && run[steps] != run[0])
        ++steps;
    if (steps > limit) return nullptr;
    made = 0;
    period.image.clear();
    for (std::size_t k = 0; k < steps; ++k) {
        if (!period.image.add_pass(text, n, run[k])) return nullptr;
    }
    std::copy_n(run.begin(), steps, period.cuts.begin());
    made = static_cast<std::uint8_t>(steps);
    count = steps;
    return &period.image;
}

const PassImages::PeriodImage* PassImages::first_steps(std::span<const PassCuts> run,
                                                       std::size_t& count) const {
    if (run.empty()) return nullptr;
    const std::size_t slot = run[0].first % kImages;
    const std::size_t made = period_steps_[slot];
    const Period& period = periods_[slot];
    if (made == 0 || period.cuts[0] != run[0]) return nullptr;
    const std::size_t most = std::min(made, run.size());
    std::size_t steps = 1;
    while (steps < most && period.cuts[steps] == run[steps])
        ++steps;
    count = steps;
    return &period.image;
}

} // namespace values
