// Long random sequences of text operations, run at once on the string area and on a plain reference
// that walks every block from the bottom exactly as the rules say, and checked against a vector of
// strings. After every step: the same bytes in the whole data area, the same search state and
// failures, every value as the model has it, and the area's invariant.
#include "control/failure.h"
#include "tests/support/values_support.h"
#include "values/string_area.h"
#include "values/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using values::Offset;
using values::TextDescriptor;

constexpr Offset kPoolStart = values::layout::kTemporaryPool;
constexpr int kVariables = 24;
constexpr Offset kFreeReference = 0xFFFF;

Offset variable(int k) {
    return static_cast<Offset>(values::layout::kJobVariables + 4 * k);
}
std::uint32_t even(std::uint32_t n) {
    return (n + 1) & ~1u;
}

// An InternalStop is not a Failure, so run() reports it as -1 and the test refuses it even when
// both sides stop alike.
[[noreturn]] void corrupt(bool gc) {
    throw control::InternalStop{gc ? "Internal Error - String Space Corrupt during G.C."
                                   : "Internal Error - String Space Corrupt"};
}

// The rules taken literally: every merge and compaction from the bottom, no shortcuts.
class Reference {
  public:
    explicit Reference(std::uint32_t size) : data(size) {
        bottom = values::layout::kStringBottom;
        top = data.string_top();
        const std::uint32_t n = top - bottom + 1u;
        if (n >= 4) w(bottom, static_cast<std::uint16_t>(n - 3));
        w(closing(), 0xFFFF);
        search = bottom;
        for (int k = 0; k < 15; ++k) {
            const Offset d = static_cast<Offset>(kPoolStart + 4 * k);
            w(d, k < 14 ? d + 4 : 0);
            w(d + 2, kFreeReference);
        }
        pool = kPoolStart;
    }

    std::uint16_t r(std::uint32_t at) const { return data.word(static_cast<Offset>(at)); }
    void w(std::uint32_t at, std::uint32_t v) {
        data.set_word(static_cast<Offset>(at), static_cast<std::uint16_t>(v));
    }
    std::uint32_t closing() const { return top - 1u; }
    // A used block's header is the even offset of the descriptor that owns it, not a size. The
    // size comes from that descriptor's length, so a length changed before its block is freed
    // would send a walk to the wrong place.
    std::uint32_t used(std::uint16_t header) const { return 2 + even(r(header)); }

    std::uint32_t take(std::uint32_t p, std::uint32_t m) {
        const std::uint32_t h = r(p);
        if (h - 1 - m > 0) w(p + 2 + m, h - m - 2);
        search = static_cast<Offset>(p + 2 + m);
        return p + 2;
    }
    Offset get_block(std::uint16_t n) {
        const std::uint32_t m = even(n);
        if (allocations != 255) ++allocations;
        for (;;) {
            for (std::uint32_t p = search; p != closing();) {
                const std::uint16_t h = r(p);
                if ((h & 1) == 0) {
                    p += used(h);
                } else if (h - 1u >= m) {
                    return static_cast<Offset>(take(p, m));
                } else {
                    p += h + 1u;
                }
            }
            const std::uint8_t c = allocations;
            allocations = 0;
            if (c < 6) {
                compact();
                if (search != closing() && r(search) - 1u >= m) return static_cast<Offset>(take(search, m));
                control::raise_error(control::error::kOutOfStringSpace);
            }
            merge();
        }
    }
    void free_block(Offset d) {
        const Offset ref = r(d + 2u);
        if (ref < bottom || ref > top) return;
        if (r(ref - 2u) != d) corrupt(false);
        w(ref - 2u, even(r(d)) + 1);
    }
    void merge() {
        for (std::uint32_t p = bottom; p != closing();) {
            if ((r(p) & 1) == 0) {
                p += used(r(p));
                continue;
            }
            std::uint32_t q = p + r(p) + 1u;
            while (q != closing() && (r(q) & 1) != 0) {
                w(p, r(p) + r(q) + 1u);
                q = p + r(p) + 1u;
            }
            p = q;
        }
        search = bottom;
    }
    void compact() {
        std::uint32_t rd = bottom;
        std::uint32_t wr = bottom;
        while (rd != closing()) {
            const std::uint16_t h = r(rd);
            if ((h & 1) != 0) {
                rd += h + 1u;
                continue;
            }
            if (r(h + 2u) != rd + 2) corrupt(true);
            const std::uint32_t size = used(h);
            w(wr, h);
            if (wr != rd) {
                std::memmove(data.at(static_cast<Offset>(wr + 2)), data.at(static_cast<Offset>(rd + 2)),
                             size - 2);
                w(h + 2u, wr + 2);
            }
            rd += size;
            wr += size;
        }
        if (closing() - wr >= 2) w(wr, closing() - wr - 1);
        search = static_cast<Offset>(wr);
    }
    Offset take_from_top(std::uint16_t n) {
        compact();
        const std::uint32_t m = even(n);
        if (search == closing() || r(search) < m) control::raise_error(control::error::kOutOfMemory);
        w(search, r(search) - m);
        w(search + r(search) + 1u, 0xFFFF);
        top = static_cast<Offset>(top - m);
        return static_cast<Offset>(top + 1);
    }
    bool is_temporary(Offset d) const {
        return d >= kPoolStart && d < kPoolStart + 60 && (d - kPoolStart) % 4 == 0 &&
               r(d + 2u) != kFreeReference;
    }
    Offset make_temporary(std::uint16_t n) {
        if (n == 0) return values::layout::kSharedEmpty;
        if (pool == 0) control::raise_error(control::error::kStringFormulaTooComplex);
        const Offset block = get_block(n);
        const Offset d = pool;
        pool = r(d);
        w(d, n);
        w(d + 2u, block);
        w(block - 2u, d);
        return d;
    }
    void to_pool(Offset d) {
        w(d + 2u, kFreeReference);
        w(d, pool);
        pool = d;
    }
    void release(Offset d) {
        if (!is_temporary(d)) return;
        free_block(d);
        to_pool(d);
    }
    void release_all() {
        for (int k = 0; k < 15; ++k)
            release(static_cast<Offset>(kPoolStart + 4 * k));
    }

    // The text operations.
    void assign(Offset target, Offset source) {
        if (!is_temporary(source)) {
            const std::uint16_t n = r(source);
            const Offset t = make_temporary(n);
            if (n != 0) std::memcpy(data.at(r(t + 2u)), data.at(r(source + 2u)), n);
            source = t;
        }
        const std::uint16_t n = r(source);
        const Offset ref = r(source + 2u);
        free_block(target);
        w(target, n);
        w(target + 2u, ref);
        if (ref >= bottom && ref <= top) w(ref - 2u, target);
        if (is_temporary(source)) to_pool(source);
    }
    int compare(Offset a, Offset b) {
        const std::uint16_t la = r(a);
        const std::uint16_t lb = r(b);
        int result = 0;
        for (std::uint16_t i = 0; i < std::min(la, lb) && result == 0; ++i)
            result =
                data.byte(static_cast<Offset>(r(a + 2u) + i)) - data.byte(static_cast<Offset>(r(b + 2u) + i));
        if (result == 0) result = la - lb;
        release(a);
        release(b);
        return (result > 0) - (result < 0);
    }
    void exchange(Offset a, Offset b) {
        const Offset ra = r(a + 2u);
        const Offset rb = r(b + 2u);
        if (ra >= bottom && ra <= top) w(ra - 2u, b);
        if (rb >= bottom && rb <= top) w(rb - 2u, a);
        const std::uint16_t la = r(a);
        const std::uint16_t lb = r(b);
        w(a, lb);
        w(a + 2u, rb);
        w(b, la);
        w(b + 2u, ra);
    }
    std::uint16_t length(Offset t) {
        const std::uint16_t n = r(t);
        release(t);
        return n;
    }
    Offset piece(Offset t, int from, int n) {
        if (n <= 0) {
            release(t);
            return values::layout::kSharedEmpty;
        }
        const Offset result = make_temporary(static_cast<std::uint16_t>(n));
        std::memcpy(data.at(r(result + 2u)), data.at(static_cast<Offset>(r(t + 2u) + from)),
                    static_cast<std::size_t>(n));
        release(t);
        return result;
    }
    Offset left(Offset t, int count) {
        if (count < 0) control::raise_error(control::error::kIllegalFunctionCall);
        return piece(t, 0, std::min<int>(count, r(t)));
    }
    Offset right(Offset t, int count) {
        if (count < 0) control::raise_error(control::error::kIllegalFunctionCall);
        const int n = std::min<int>(count, r(t));
        return piece(t, r(t) - n, n);
    }
    Offset middle(Offset t, int start, int count) {
        if (start < 1) control::raise_error(control::error::kIllegalFunctionCall);
        if (start == 1) return left(t, count);
        if (count < 0) control::raise_error(control::error::kIllegalFunctionCall);
        if (start > r(t)) return piece(t, 0, 0);
        return piece(t, start - 1, std::min(count, r(t) - start + 1));
    }
    Offset make_text(const std::string& s) {
        const Offset t = make_temporary(static_cast<std::uint16_t>(s.size()));
        if (!s.empty()) std::memcpy(data.at(r(t + 2u)), s.data(), s.size());
        return t;
    }
    // A piece made and released at once, as a print releases it.
    void pass(Offset t, int kind, int start, int count) {
        release(kind == 0 ? left(t, count) : kind == 1 ? right(t, count) : middle(t, start, count));
    }
    // The three pieces of a marquee step around position p of a text that is not empty.
    void pass_around(Offset t, int p) {
        pass(t, 0, 0, p - 1);
        pass(t, 2, p, 1);
        pass(t, 1, 0, r(t) - p);
    }

    values::DataArea data;
    Offset bottom = 0;
    Offset top = 0;
    Offset search = 0;
    std::uint8_t allocations = 0;
    Offset pool = 0;
};

// The implementation under test, behind the same small interface as the reference.
struct Real {
    // The area works on the bytes of data, so data must be declared, and with that built, before
    // area.
    explicit Real(std::uint32_t size) : data(size), area(data) {}
    Offset make_text(const std::string& s) { return test_support::make_text(area, s).offset; }
    Offset left(Offset t, int count) {
        return values::left_text(area, {t}, static_cast<std::int16_t>(count)).offset;
    }
    Offset right(Offset t, int count) {
        return values::right_text(area, {t}, static_cast<std::int16_t>(count)).offset;
    }
    Offset middle(Offset t, int start, int count) {
        return values::middle_text(area, {t}, static_cast<std::int16_t>(start),
                                   static_cast<std::int16_t>(count))
            .offset;
    }
    // Here no piece is copied out: the bytes returned are expected to be those of the text itself,
    // while the area's state must change as if a piece had been made and released.
    void pass(Offset t, int kind, int start, int count) {
        const auto c = static_cast<std::int16_t>(count);
        const values::Piece piece =
            kind == 0   ? values::left_piece(area, {t}, c)
            : kind == 1 ? values::right_piece(area, {t}, c)
                        : values::middle_piece(area, {t}, static_cast<std::int16_t>(start), c);
        const auto bytes = values::pass_piece(area, {t}, piece);
        // Asked for after the pass, because the pass may compact the area and move the text.
        const auto text = area.bytes({t});
        // A logic_error is caught by neither handler in run(), so it ends the test instead of
        // passing for an outcome.
        if (piece.count != 0 && bytes.data() != text.data() + piece.from)
            throw std::logic_error("bytes misplaced");
    }
    // In a row where the area allows it, one by one otherwise.
    void pass_around(Offset t, int p) {
        const auto at = static_cast<std::uint16_t>(p);
        const auto length = area.length({t});
        const std::array<values::Piece, 3> pieces{{{0, static_cast<std::uint16_t>(at - 1)},
                                                   {static_cast<std::uint16_t>(at - 1), 1},
                                                   {at, static_cast<std::uint16_t>(length - at)}}};
        // The fallback begins again with the first piece, so the two sides can only agree if a
        // refusal has left the area as it was.
        if (values::pass_pieces(area, {t}, pieces)) return;
        for (const values::Piece piece : pieces)
            values::pass_piece(area, {t}, piece);
    }
    void assign(Offset target, Offset source) { values::assign_text(area, {target}, {source}); }
    int compare(Offset a, Offset b) { return values::compare_text(area, {a}, {b}); }
    void exchange(Offset a, Offset b) { values::exchange_text(area, {a}, {b}); }
    std::uint16_t length(Offset t) { return values::text_length(area, {t}); }
    void release_all() { area.release_all_temporaries(); }
    Offset take_from_top(std::uint16_t n) { return area.take_from_top(n); }
    void compact() { area.compact_area(); }
    void merge() { area.merge_free_blocks(); }

    values::DataArea data;
    values::StringArea area;
};

// One text argument: a variable, a constant, a fresh item, a temporary made earlier, or a piece of
// one of those.
struct Source {
    // Left, Right and Middle must stay last and in this order: is_fresh() tests for kinds from
    // Left up, and the generator and the test add 0 to 2 to Left to choose a piece.
    enum Kind { Variable, Constant, Fresh, Held, Left, Right, Middle } kind;
    int index = 0; // variable, constant or held temporary
    std::string bytes;
    int start = 0, count = 0;
    std::shared_ptr<Source> inner;
};

// What the numbers mean depends on the kind. A Pass takes its piece's kind from other % 3 and its
// start and count from a; n is the size of a record, and for a Pass decides whether the marquee's
// pieces follow.
struct Step {
    enum Kind {
        Assign,
        Clear,
        Exchange,
        Compare,
        Length,
        Hold,
        Burst,
        ReleaseAll,
        TakeFromTop,
        Compact,
        Merge,
        Pass
    } kind;
    int target = 0, other = 0;
    Source a, b;
    std::uint16_t n = 0;
};

class Generator {
  public:
    Generator(std::uint32_t seed, std::size_t max_length) : random_(seed), max_length_(max_length) {}

    Step step(int held) {
        Step s;
        const int roll = pick(0, 99);
        s.kind = roll < 30   ? Step::Pass
                 : roll < 35 ? Step::Assign
                 : roll < 43 ? Step::Clear
                 : roll < 58 ? Step::Exchange
                 : roll < 72 ? Step::Compare
                 : roll < 77 ? Step::Length
                 : roll < 87 ? Step::Hold
                 : roll < 88 ? Step::Burst
                 : roll < 91 ? Step::ReleaseAll
                 : roll < 92 ? Step::TakeFromTop
                 : roll < 96 ? Step::Compact
                             : Step::Merge;
        s.target = pick(0, kVariables - 1);
        s.other = pick(0, kVariables - 1);
        used_held_.assign(static_cast<std::size_t>(held), false);
        s.a = source(held, 2);
        s.b = source(held, 2);
        if (s.kind == Step::Hold && !is_fresh(s.a)) s.a = Source{Source::Fresh, 0, text(), 0, 0, {}};
        s.n = static_cast<std::uint16_t>(pick(0, 40));
        if (s.kind == Step::Pass) {
            s.a.start = pick(-1, 12);
            s.a.count = pick(-1, 30);
        }
        return s;
    }

  private:
    static bool is_fresh(const Source& s) { return s.kind == Source::Fresh || s.kind >= Source::Left; }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string text() {
        const int roll = pick(0, 19);
        const std::size_t n = roll == 0   ? 0
                              : roll < 14 ? static_cast<std::size_t>(pick(1, 6))
                              : roll < 19 ? static_cast<std::size_t>(pick(1, 40))
                                          : static_cast<std::size_t>(pick(1, 255));
        std::string s(std::min(n, max_length_), '\0');
        for (char& c : s)
            c = static_cast<char>(pick(0, 3) == 0 ? pick(0, 255) : pick('A', 'D'));
        return s;
    }
    Source source(int held, int depth) {
        const int roll = pick(0, 9);
        Source s{Source::Variable, pick(0, kVariables - 1), {}, 0, 0, {}};
        if (roll == 0) {
            s.kind = Source::Constant;
            s.index = pick(0, 2);
        } else if (roll < 3) {
            s.kind = Source::Fresh;
            s.bytes = text();
        } else if (roll == 3 && held > 0 && !used_held_[static_cast<std::size_t>(s.index % held)]) {
            // A temporary is consumed once; it is not passed twice in one step.
            s.kind = Source::Held;
            s.index %= held;
            used_held_[static_cast<std::size_t>(s.index)] = true;
        } else if (roll >= 7 && depth > 0) {
            s.kind = static_cast<Source::Kind>(Source::Left + (roll - 7));
            s.start = pick(-1, 12);
            s.count = pick(-1, 30);
            s.inner = std::make_shared<Source>(source(held, depth - 1));
        }
        return s;
    }

    std::mt19937 random_;
    std::size_t max_length_;
    std::vector<bool> used_held_;
};

const char* const kConstantTexts[] = {"TALVEN SORT", "", "-TALVEN WORKING-"};

// What a source evaluates to; held temporaries it consumes are marked in `consumed`.
std::string model_of(const Source& s, const std::vector<std::string>& vars,
                     const std::vector<std::string>& held, std::vector<bool>& consumed) {
    switch (s.kind) {
    case Source::Variable:
        return vars[static_cast<std::size_t>(s.index)];
    case Source::Constant:
        return kConstantTexts[s.index];
    case Source::Fresh:
        return s.bytes;
    case Source::Held:
        consumed[static_cast<std::size_t>(s.index)] = true;
        return held[static_cast<std::size_t>(s.index)];
    default:
        break;
    }
    const std::string t = model_of(*s.inner, vars, held, consumed);
    const int length = static_cast<int>(t.size());
    if (s.kind == Source::Left || (s.kind == Source::Middle && s.start == 1)) {
        if (s.count < 0) throw control::Failure{control::error::kIllegalFunctionCall};
        return t.substr(0, static_cast<std::size_t>(std::min(s.count, length)));
    }
    if (s.kind == Source::Right) {
        if (s.count < 0) throw control::Failure{control::error::kIllegalFunctionCall};
        const int n = std::min(s.count, length);
        return t.substr(static_cast<std::size_t>(length - n));
    }
    if (s.start < 1 || s.count < 0) throw control::Failure{control::error::kIllegalFunctionCall};
    if (s.start > length) return "";
    return t.substr(static_cast<std::size_t>(s.start - 1), static_cast<std::size_t>(s.count));
}

// Runs the same source on either implementation, the innermost text first, and returns a
// descriptor's offset. One list of held offsets serves both sides, because the test has found
// their offsets equal.
template <typename Impl>
Offset evaluate(Impl& impl, const Source& s, const std::vector<Offset>& held,
                const std::vector<Offset>& constants) {
    switch (s.kind) {
    case Source::Variable:
        return variable(s.index);
    case Source::Constant:
        return constants[static_cast<std::size_t>(s.index)];
    case Source::Fresh:
        return impl.make_text(s.bytes);
    case Source::Held:
        return held[static_cast<std::size_t>(s.index)];
    case Source::Left:
        return impl.left(evaluate(impl, *s.inner, held, constants), s.count);
    case Source::Right:
        return impl.right(evaluate(impl, *s.inner, held, constants), s.count);
    case Source::Middle:
        return impl.middle(evaluate(impl, *s.inner, held, constants), s.start, s.count);
    }
    return 0;
}

struct Outcome {
    int failure = 0; // ErrorCode, or -1 for a corruption stop
    int value = 0;   // a comparison or a length
    Offset made = 0; // a held temporary or a record
    bool operator==(const Outcome&) const = default;
};

// Carries out one step and turns its result or failure into values that can be compared. After a
// Failure all temporaries are gone, so the caller has to forget those it held.
template <typename Impl>
Outcome run(Impl& impl, const Step& s, const std::vector<Offset>& held,
            const std::vector<Offset>& constants) {
    Outcome out;
    try {
        switch (s.kind) {
        case Step::Assign:
            impl.assign(variable(s.target), evaluate(impl, s.a, held, constants));
            break;
        case Step::Clear:
            impl.assign(variable(s.target), constants[1]);
            break;
        case Step::Exchange:
            impl.exchange(variable(s.target), variable(s.other));
            break;
        // With 3 held, k runs from 3 to 15 and asks for 13 more, 16 in all; the pool has 15, so
        // the step has to fail at the latest with the last one.
        case Step::Burst:
            // One more temporary than the pool holds.
            for (std::size_t k = held.size(); k <= 15; ++k)
                impl.make_text("T");
            break;
        case Step::Compare: {
            // A statement of its own, because C++ leaves the order of a call's arguments open and
            // both sides must allocate a before b.
            const Offset a = evaluate(impl, s.a, held, constants);
            out.value = impl.compare(a, evaluate(impl, s.b, held, constants));
            break;
        }
        case Step::Length:
            out.value = impl.length(evaluate(impl, s.a, held, constants));
            break;
        case Step::Hold:
            out.made = evaluate(impl, s.a, held, constants);
            break;
        case Step::ReleaseAll:
            impl.release_all();
            break;
        case Step::TakeFromTop:
            out.made = impl.take_from_top(s.n);
            break;
        case Step::Compact:
            impl.compact();
            break;
        case Step::Merge:
            impl.merge();
            break;
        case Step::Pass:
            // A piece of a variable or a constant, never of a temporary.
            {
                const Offset t = s.a.kind == Source::Constant ? constants[static_cast<std::size_t>(s.a.index)]
                                                              : variable(s.target);
                impl.pass(t, s.other % 3, s.a.start, s.a.count);
                // Now and then also the marquee's three pieces around a position of the same text.
                const int length = impl.length(t);
                // The position always falls in the text: start + 1 is 0 to 13, so length 5 and
                // start 12 give 1 + 13 % 5 = 4. An empty text is left out, as it would divide by
                // zero.
                if (s.n % 4 == 0 && length != 0) impl.pass_around(t, 1 + (s.a.start + 1) % length);
                break;
            }
        }
    } catch (const control::Failure& failure) {
        out.failure = failure.code;
        impl.release_all(); // as the failure routes do
    } catch (const control::InternalStop&) {
        out.failure = -1;
    }
    return out;
}

std::string bytes_of(const values::StringArea& area, Offset d) {
    const auto span = area.bytes(TextDescriptor{d});
    return {span.begin(), span.end()};
}

struct ModelCase {
    std::uint32_t area_bytes; // 0 for the full data area
    std::size_t max_length;
    int steps;
    std::uint32_t seed;
    int prefill; // one-character entries loaded first, below everything the steps do
    bool runs_out_of_space;
};

// GoogleTest finds this by its name and uses it to show the parameter in messages.
void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << "area of " << c.area_bytes << " bytes, seed " << c.seed;
}

class StringAreaModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(StringAreaModel, RandomOperationsKeepEveryValueAndMatchTheRulesExactly) {
    const ModelCase c = GetParam();
    const std::uint32_t size = c.area_bytes == 0 ? 65536 : values::layout::kMinimumSize - 2 + c.area_bytes;
    auto real = std::make_unique<Real>(size);
    auto reference = std::make_unique<Reference>(size);
    std::vector<Offset> constants;
    {
        values::ConstantArea real_constants(real->data);
        values::ConstantArea reference_constants(reference->data);
        for (const char* text : kConstantTexts) {
            constants.push_back(real_constants.add_text(text).offset);
            reference_constants.add_text(text);
        }
    }
    const std::uint32_t initial = real->area.top() - values::layout::kStringBottom + 1u;
    std::vector<std::string> vars(kVariables);
    std::vector<std::string> held_values;
    std::vector<Offset> held;
    for (int k = 0; k < c.prefill; ++k) {
        const std::string entry(1, static_cast<char>('a' + k % 26));
        real->assign(variable(kVariables + k), real->make_text(entry));
        reference->assign(variable(kVariables + k), reference->make_text(entry));
    }
    Generator generator(c.seed, c.max_length);
    std::map<int, int> failures;
    int searches_restarted = 0;
    for (int i = 0; i < c.steps; ++i) {
        Step s = generator.step(static_cast<int>(held.size()));
        // Records cut from the top never come back: keep at least three quarters of the area.
        const std::uint32_t remaining = real->area.top() - values::layout::kStringBottom + 1u;
        if (s.kind == Step::TakeFromTop && remaining * 4 < initial * 3) s.kind = Step::Compact;
        const values::Offset search_before = real->area.search_start();

        // The model's expectation, unless the area runs out of room on the way.
        std::vector<bool> consumed(held.size(), false);
        std::optional<int> model_failure;
        std::string a_value, b_value;
        try {
            if (s.kind == Step::Assign || s.kind == Step::Compare || s.kind == Step::Length ||
                s.kind == Step::Hold)
                a_value = model_of(s.a, vars, held_values, consumed);
            if (s.kind == Step::Compare) b_value = model_of(s.b, vars, held_values, consumed);
            if (s.kind == Step::Pass) {
                const Source base = s.a.kind == Source::Constant
                                        ? Source{Source::Constant, s.a.index, {}, 0, 0, {}}
                                        : Source{Source::Variable, s.target, {}, 0, 0, {}};
                const Source piece{static_cast<Source::Kind>(Source::Left + s.other % 3),
                                   0,
                                   {},
                                   s.a.start,
                                   s.a.count,
                                   std::make_shared<Source>(base)};
                model_of(piece, vars, held_values, consumed);
            }
        } catch (const control::Failure& failure) {
            model_failure = failure.code;
        }

        const Outcome got = run(*real, s, held, constants);
        const Outcome want = run(*reference, s, held, constants);
        ASSERT_EQ(got, want) << "step " << i << " kind " << s.kind;
        ASSERT_NE(got.failure, -1) << "step " << i;
        ASSERT_EQ(real->area.search_start(), reference->search) << "step " << i;
        ASSERT_EQ(real->area.allocation_count(), reference->allocations) << "step " << i;
        ASSERT_EQ(real->area.top(), reference->top) << "step " << i;
        ASSERT_EQ(std::memcmp(real->data.at(0), reference->data.at(0), 65536), 0) << "step " << i;
        ASSERT_TRUE(real->area.invariant_holds()) << "step " << i;
        searches_restarted += s.kind != Step::Compact && real->area.search_start() < search_before ? 1 : 0;

        if (got.failure != 0) {
            // Only these may end a step early; a model failure must be the same one.
            ASSERT_TRUE(got.failure == control::error::kOutOfStringSpace ||
                        got.failure == control::error::kOutOfMemory ||
                        got.failure == control::error::kStringFormulaTooComplex ||
                        got.failure == control::error::kIllegalFunctionCall)
                << got.failure;
            // A refused argument may come after a piece that already ran out of room.
            if (got.failure == control::error::kIllegalFunctionCall) {
                ASSERT_EQ(model_failure, control::error::kIllegalFunctionCall) << "step " << i;
            }
            ++failures[got.failure];
            held.clear();
            held_values.clear();
        } else {
            ASSERT_FALSE(model_failure.has_value()) << "step " << i;
            ASSERT_NE(s.kind, Step::Burst) << "the pool never holds 16";
            switch (s.kind) {
            case Step::Assign:
                vars[static_cast<std::size_t>(s.target)] = a_value;
                break;
            case Step::Clear:
                vars[static_cast<std::size_t>(s.target)].clear();
                break;
            case Step::Exchange:
                std::swap(vars[static_cast<std::size_t>(s.target)], vars[static_cast<std::size_t>(s.other)]);
                break;
            case Step::Compare:
                ASSERT_EQ(got.value, (a_value > b_value) - (a_value < b_value)) << "step " << i;
                break;
            case Step::Length:
                ASSERT_EQ(got.value, static_cast<int>(a_value.size()));
                break;
            case Step::ReleaseAll:
                held.clear();
                held_values.clear();
                break;
            default:
                break;
            }
            for (std::size_t k = consumed.size(); k-- > 0;) {
                if (!consumed[k]) continue;
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
                held_values.erase(held_values.begin() + static_cast<std::ptrdiff_t>(k));
            }
            if (s.kind == Step::Hold && got.made != values::layout::kSharedEmpty) {
                held.push_back(got.made);
                held_values.push_back(a_value);
            }
        }
        for (int k = 0; k < kVariables; ++k)
            ASSERT_EQ(bytes_of(real->area, variable(k)), vars[static_cast<std::size_t>(k)]) << "step " << i;
        for (std::size_t k = 0; k < held.size(); ++k)
            ASSERT_EQ(bytes_of(real->area, held[k]), held_values[k]);
        ASSERT_EQ(real->area.temporaries_alive(), static_cast<int>(held.size())) << "step " << i;
    }
    // The sequences must reach the interesting states (merges and compactions that send the search
    // back, every failure), not only the easy ones.
    EXPECT_GT(searches_restarted, c.steps / 200);
    EXPECT_GT(failures[control::error::kStringFormulaTooComplex], 0);
    EXPECT_GT(failures[control::error::kIllegalFunctionCall], 0);
    EXPECT_EQ(failures[control::error::kOutOfStringSpace] > 0, c.runs_out_of_space);
    for (int k = 0; k < c.prefill; ++k)
        ASSERT_EQ(bytes_of(real->area, variable(kVariables + k)),
                  std::string(1, static_cast<char>('a' + k % 26)));
}

INSTANTIATE_TEST_SUITE_P(
    StringArea, StringAreaModel,
    ::testing::Values(ModelCase{160, 8, 40000, 1, 0, true}, ModelCase{300, 40, 40000, 2, 0, true},
                      ModelCase{1000, 255, 40000, 7, 0, true}, ModelCase{4000, 255, 20000, 4, 0, false},
                      ModelCase{0, 255, 10000, 5, 0, false}, ModelCase{0, 30, 10000, 6, 4400, true}),
    [](const ::testing::TestParamInfo<ModelCase>& param_info) {
        // Test names must be unique within the suite; two cases have area 0 and differ in prefill
        // and seed.
        return "area" + std::to_string(param_info.param.area_bytes) + "_prefill" +
               std::to_string(param_info.param.prefill) + "_seed" + std::to_string(param_info.param.seed);
    });

} // namespace
