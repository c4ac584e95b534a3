// A reference string area written plainly from its rules (every walk from the search start or the
// bottom, compaction always from the bottom), for the string area fuzz target's duel.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace reference {

using Word = std::uint16_t;

inline constexpr Word kPool = 0x0100;
inline constexpr int kPoolSize = 15;
inline constexpr Word kSharedEmpty = 0x0140;
inline constexpr Word kBottom = 0xB6C0;
inline constexpr Word kFreeReference = 0xFFFF;
inline constexpr int kOutOfMemory = 7, kOutOfStringSpace = 14, kTooComplex = 16, kIllegalCall = 5;

// Thrown by the reference on a corrupt area; a duel that meets it has found a fault.
struct Corrupt {};

class StringArea {
  public:
    explicit StringArea(std::uint32_t size) : top_(static_cast<Word>(size - 513)) {
        mem_.fill(0);
        const std::uint32_t bytes = top_ - kBottom + 1u;
        if (bytes >= 4) set(kBottom, static_cast<Word>(bytes - 3));
        set(closing(), 0xFFFF);
        search_ = kBottom;
        for (int k = 0; k < kPoolSize; ++k) {
            const Word d = static_cast<Word>(kPool + 4 * k);
            set(d, k + 1 < kPoolSize ? static_cast<Word>(d + 4) : 0);
            set(static_cast<Word>(d + 2), kFreeReference);
        }
        pool_free_ = kPool;
    }

    Word word(Word at) const { return static_cast<Word>(mem_[at] | mem_[at + 1u] << 8); }
    void set(Word at, Word v) {
        mem_[at] = static_cast<std::uint8_t>(v);
        mem_[at + 1u] = static_cast<std::uint8_t>(v >> 8);
    }
    std::uint8_t* at(Word offset) { return mem_.data() + offset; }
    Word top() const { return top_; }
    Word search_start() const { return search_; }
    std::uint8_t allocation_count() const { return count_; }
    Word closing() const { return static_cast<Word>(top_ - 1); }
    bool in_area(Word ref) const { return ref >= kBottom && ref <= top_; }
    static bool is_pool(Word d) { return d >= kPool && d < kPool + 4 * kPoolSize && (d - kPool) % 4 == 0; }
    bool is_temporary(Word d) const { return is_pool(d) && word(static_cast<Word>(d + 2)) != kFreeReference; }

    // 0, or the ErrorCode; block: the first data byte.
    int get_block(Word n, Word& block) {
        const std::uint32_t m = even(n);
        if (count_ != 255) ++count_;
        for (;;) {
            std::uint32_t p = search_;
            while (p != closing()) {
                const Word h = word(static_cast<Word>(p));
                if (h % 2 == 0) {
                    p += 2 + even(word(h));
                } else if (h - 1u >= m) {
                    block = split(static_cast<Word>(p), m);
                    return 0;
                } else {
                    p += h + 1u;
                }
            }
            const std::uint8_t count = count_;
            count_ = 0;
            if (count < 6) {
                compact_area();
                if (search_ != closing() && word(search_) - 1u >= m) {
                    block = split(search_, m);
                    return 0;
                }
                return kOutOfStringSpace;
            }
            merge_free_blocks();
        }
    }

    // Marks the block free but leaves the descriptor as it was, for the caller to refill. A length
    // of 5 takes 6 data bytes, so the header becomes 7. A reference outside the area has no header
    // to change.
    void free_block(Word d) {
        const Word ref = word(static_cast<Word>(d + 2));
        if (!in_area(ref)) return;
        const Word header = static_cast<Word>(ref - 2);
        if (word(header) != d) throw Corrupt{};
        set(header, static_cast<Word>(even(word(d)) + 1));
    }

    void merge_free_blocks() {
        std::uint32_t p = kBottom;
        while (p != closing()) {
            std::uint32_t h = word(static_cast<Word>(p));
            if (h % 2 == 0) {
                p += 2 + even(word(static_cast<Word>(h)));
                continue;
            }
            while (p + h + 1 != closing() && word(static_cast<Word>(p + h + 1)) % 2 == 1)
                h += word(static_cast<Word>(p + h + 1)) + 1u;
            set(static_cast<Word>(p), static_cast<Word>(h));
            p += h + 1;
        }
        search_ = kBottom;
    }

    void compact_area() {
        std::uint32_t read = kBottom, write = kBottom;
        while (read != closing()) {
            const Word h = word(static_cast<Word>(read));
            if (h % 2 == 1) {
                read += h + 1u;
                continue;
            }
            if (word(static_cast<Word>(h + 2)) != read + 2) throw Corrupt{};
            const std::uint32_t size = 2 + even(word(h));
            set(static_cast<Word>(write), h);
            if (write != read) {
                std::memmove(at(static_cast<Word>(write + 2)), at(static_cast<Word>(read + 2)), size - 2);
                set(static_cast<Word>(h + 2), static_cast<Word>(write + 2));
            }
            read += size;
            write += size;
        }
        const std::uint32_t gap = closing() - write;
        if (gap >= 2) set(static_cast<Word>(write), static_cast<Word>(gap - 1));
        search_ = static_cast<Word>(write);
    }

    int take_from_top(Word n, Word& first) {
        compact_area();
        const std::uint32_t m = even(n);
        if (search_ == closing() || word(search_) < m) return kOutOfMemory;
        const Word h = static_cast<Word>(word(search_) - m);
        set(search_, h);
        set(static_cast<Word>(search_ + h + 1), 0xFFFF);
        top_ = static_cast<Word>(top_ - m);
        first = static_cast<Word>(top_ + 1);
        return 0;
    }

    int make_temporary(Word n, Word& d) {
        if (n == 0) {
            d = kSharedEmpty;
            return 0;
        }
        if (pool_free_ == 0) return kTooComplex;
        Word block = 0;
        if (int e = get_block(n, block)) return e;
        d = pool_free_;
        pool_free_ = word(d);
        set(d, n);
        set(static_cast<Word>(d + 2), block);
        set(static_cast<Word>(block - 2), d);
        return 0;
    }

    void release_temporary(Word d) {
        if (!is_temporary(d)) return;
        free_block(d);
        to_pool(d);
    }
    void release_all_temporaries() {
        for (int k = 0; k < kPoolSize; ++k)
            release_temporary(static_cast<Word>(kPool + 4 * k));
    }

    // A temporary source hands over its block without a copy; any other source is copied first.
    // The target's old text is freed only after that, so a failure leaves its length and contents
    // intact and a target may be its own source.
    int assign_text(Word target, Word source) {
        Word holder = source;
        if (!is_temporary(source)) {
            const Word n = word(source);
            if (int e = make_temporary(n, holder)) return e;
            if (n != 0)
                std::memcpy(at(word(static_cast<Word>(holder + 2))), at(word(static_cast<Word>(source + 2))),
                            n);
        }
        const Word n = word(holder), ref = word(static_cast<Word>(holder + 2));
        free_block(target);
        set(target, n);
        set(static_cast<Word>(target + 2), ref);
        if (in_area(ref)) set(static_cast<Word>(ref - 2), target);
        // The block now belongs to the target, so only the slot goes back.
        if (is_temporary(holder)) to_pool(holder);
        return 0;
    }

    // Swaps the descriptors and the owners named in the headers; no text moves.
    void exchange_text(Word a, Word b) {
        if (a == b) return;
        const Word ra = word(static_cast<Word>(a + 2)), rb = word(static_cast<Word>(b + 2));
        if (in_area(ra)) set(static_cast<Word>(ra - 2), b);
        if (in_area(rb)) set(static_cast<Word>(rb - 2), a);
        const Word la = word(a);
        set(a, word(b));
        set(static_cast<Word>(a + 2), rb);
        set(b, la);
        set(static_cast<Word>(b + 2), ra);
    }

    // n bytes of t from position from (0-based) as a fresh temporary; t is a variable and stays.
    int piece(Word t, Word from, Word n, Word& d) {
        if (n == 0) {
            d = kSharedEmpty;
            return 0;
        }
        if (int e = make_temporary(n, d)) return e;
        std::memcpy(at(word(static_cast<Word>(d + 2))),
                    at(static_cast<Word>(word(static_cast<Word>(t + 2)) + from)), n);
        return 0;
    }

  private:
    static std::uint32_t even(std::uint32_t n) { return n + n % 2; }
    Word split(Word p, std::uint32_t m) {
        const Word h = word(p);
        if (h - 1u - m > 0) set(static_cast<Word>(p + 2 + m), static_cast<Word>(h - m - 2));
        search_ = static_cast<Word>(p + 2 + m);
        return static_cast<Word>(p + 2);
    }
    void to_pool(Word d) {
        set(static_cast<Word>(d + 2), kFreeReference);
        set(d, pool_free_);
        pool_free_ = d;
    }

    std::array<std::uint8_t, 65538> mem_;
    Word top_;
    Word search_ = kBottom;
    std::uint8_t count_ = 0;
    Word pool_free_ = 0;
};

} // namespace reference
