// The duel of the string area fuzz target: one operation applied to the reference string area and to
// the real values::StringArea, and the first difference between them told.
#pragma once

#include "control/failure.h"
#include "tests/models/string_area_reference.h"
#include "values/string_area.h"
#include "values/string_area_roads.h"
#include "values/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace reference {

// Runs operations on both areas; each operation reads its arguments from a byte source.
class Duel {
  public:
    static constexpr int kVariables = 24;
    static constexpr Word kVariableBase = 0x0900;

    explicit Duel(std::uint32_t size)
        : model_(size), data_(std::make_unique<values::DataArea>(size)),
          real_(std::make_unique<values::StringArea>(*data_)) {}

    // Applies the operation that these bytes choose; returns an empty string or what differs.
    template <typename Next> std::string step(Next&& next) {
        const std::uint8_t op = next() % 15;
        std::string what;
        int model_error = 0, real_error = 0;
        try {
            model_error = apply_model(op, next);
        } catch (const Corrupt&) {
            return "the reference found the area corrupt";
        }
        try {
            real_error = apply_real();
        } catch (const control::Failure& f) {
            real_error = f.code;
        } catch (const control::InternalStop& stop) {
            return "internal stop: " + stop.message;
        }
        if (model_error != real_error)
            return "operation " + std::to_string(op) + ": error " + std::to_string(real_error) +
                   ", expected " + std::to_string(model_error);
        if (model_error != 0) {
            // The failure route releases every temporary before passing the failure on.
            model_.release_all_temporaries();
            real_->release_all_temporaries();
            live_.clear();
        }
        if (int result = last_compare_; result != real_compare_)
            return "compare_text gave " + std::to_string(real_compare_) + ", expected " +
                   std::to_string(result);
        return differences(op);
    }

    const values::StringArea& real() const { return *real_; }

  private:
    static Word variable(int k) { return static_cast<Word>(kVariableBase + 4 * k); }
    // A single marquee step, or a run of up to 40 of them, or a long run of up to 1,024, in which the
    // passes above the hint go round their cycles many times.
    int run_steps() const {
        if (op_ != 14) return 1;
        return n_ < 128 ? 1 + n_ % 40 : 8 * (n_ - 127);
    }
    Word run_position(Word length, int step) const { return static_cast<Word>(1 + (b_ + step) % length); }
    static values::TextDescriptor text(Word d) { return values::TextDescriptor{d}; }

    // Records the operation for apply_real and runs it on the reference.
    template <typename Next> int apply_model(std::uint8_t op, Next& next) {
        op_ = op;
        a_ = next();
        b_ = next();
        n_ = static_cast<Word>(next() % 3 == 0 ? next() % 16 : next());
        fill_ = next();
        last_compare_ = real_compare_ = 0;
        const Word va = variable(a_ % kVariables), vb = variable(b_ % kVariables);
        Word d = 0;
        switch (op) {
        case 0: // a fresh item, as the readers make one
        case 1: {
            const int e = model_.make_temporary(n_ % 256, d);
            if (e == 0 && d != kSharedEmpty) {
                std::memset(model_.at(model_.word(static_cast<Word>(d + 2))), fill_, n_ % 256);
                live_.push_back(d);
            }
            return e;
        }
        case 2: // the newest temporary taken over by a variable
            acts_ = !live_.empty();
            if (!acts_) return 0;
            held_ = live_.back();
            live_.pop_back();
            return model_.assign_text(va, held_);
        case 3:
            return model_.assign_text(va, vb);
        case 4:
            return model_.assign_text(va, kSharedEmpty);
        case 5:
            model_.exchange_text(va, vb);
            return 0;
        case 6:
            acts_ = !live_.empty();
            if (!acts_) return 0;
            held_ = live_[b_ % live_.size()];
            live_.erase(live_.begin() + b_ % live_.size());
            model_.release_temporary(held_);
            return 0;
        case 7:
            model_.release_all_temporaries();
            live_.clear();
            return 0;
        case 8:
            model_.compact_area();
            return 0;
        case 9:
            model_.merge_free_blocks();
            return 0;
        case 10: // a channel record, now and then
            return fill_ < 16 ? model_.take_from_top(n_, d) : 0;
        case 11: { // a piece of a variable passed straight through, as the marquee prints them
            const Word length = model_.word(va), count = static_cast<Word>(n_ % 20);
            const Word from = length == 0 ? 0 : static_cast<Word>(b_ % length);
            const int e = model_.piece(va, from, static_cast<Word>(std::min<int>(count, length - from)), d);
            if (e == 0) model_.release_temporary(d);
            return e;
        }
        case 13:   // the three pieces of a marquee step around a position, each passed straight through
        case 14: { // a run of such steps, the position moving on by one each time
            const Word length = model_.word(va);
            if (length == 0) return 0;
            for (int step = 0; step < run_steps(); ++step) {
                const Word p = run_position(length, step);
                const Word froms[3] = {0, static_cast<Word>(p - 1), p};
                const Word counts[3] = {static_cast<Word>(p - 1), 1, static_cast<Word>(length - p)};
                for (int k = 0; k < 3; ++k) {
                    const int e = model_.piece(va, froms[k], counts[k], d);
                    if (e != 0) return e;
                    model_.release_temporary(d);
                }
            }
            return 0;
        }
        default: { // a piece of a variable, as the marquee cuts them
            const Word length = model_.word(va), count = static_cast<Word>(n_ % 20);
            const Word from = length == 0 ? 0 : static_cast<Word>(b_ % length);
            const Word n = static_cast<Word>(std::min<int>(count, length - from));
            last_compare_ = compare_model(va, vb);
            const int e = model_.piece(va, from, n, d);
            if (e == 0 && d != kSharedEmpty) live_.push_back(d);
            return e;
        }
        }
    }

    // The same operation on the real area; the temporaries are the same descriptors on both sides.
    int apply_real() {
        values::StringArea& area = *real_;
        const Word va = variable(a_ % kVariables), vb = variable(b_ % kVariables);
        switch (op_) {
        case 0:
        case 1: {
            std::vector<std::uint8_t> bytes(n_ % 256, fill_);
            values::make_text(area, bytes);
            return 0;
        }
        case 2:
            if (!acts_) return 0;
            values::assign_text(area, text(va), text(held_));
            return 0;
        case 3:
            values::assign_text(area, text(va), text(vb));
            return 0;
        case 4:
            values::assign_text(area, text(va), area.empty_text());
            return 0;
        case 5:
            values::exchange_text(area, text(va), text(vb));
            return 0;
        case 6:
            if (acts_) area.release_temporary(text(held_));
            return 0;
        case 7:
            area.release_all_temporaries();
            return 0;
        case 8:
            area.compact_area();
            return 0;
        case 9:
            area.merge_free_blocks();
            return 0;
        case 10:
            if (fill_ < 16) area.take_from_top(n_);
            return 0;
        case 11: {
            const Word length = area.length(text(va)), count = static_cast<Word>(n_ % 20);
            const Word from = length == 0 ? 0 : static_cast<Word>(b_ % length);
            values::pass_piece(area, text(va),
                               values::middle_piece(area, text(va), static_cast<std::int16_t>(from + 1),
                                                    static_cast<std::int16_t>(count)));
            return 0;
        }
        case 13:   // in a row where that cannot fail, else one by one
        case 14: { // the steps the block at the search start holds cut as one run, the rest as above
            const Word length = area.length(text(va));
            if (length == 0) return 0;
            int step = 0;
            if (op_ == 14) {
                // Cut from the block at the search start while it holds the steps, else above the
                // hint while the largest piece fits there.
                std::vector<values::PassCuts> run;
                std::uint32_t room = values::AreaRoads(area).room_for_passes();
                const std::uint32_t above = values::AreaRoads(area).room_above_hint();
                const auto counts = [&](int k) {
                    const Word p = run_position(length, k);
                    return std::array<Word, 3>{static_cast<Word>(p - 1), 1, static_cast<Word>(length - p)};
                };
                const bool in_block = room >= values::AreaRoads::pass_bytes(counts(0));
                for (; step < run_steps(); ++step) {
                    const std::array<Word, 3> c = counts(step);
                    const std::uint32_t need = values::AreaRoads::pass_bytes(c);
                    const std::uint32_t largest = (std::max({c[0], c[1], c[2]}) + 1u) & ~1u;
                    if (in_block ? need > room : above == 0 || largest + 2 > above) break;
                    room -= in_block ? need : 0;
                    run.push_back({c[0], static_cast<Word>(c[0] + 1)});
                }
                const std::uint8_t* bytes = area.data().at(area.reference(text(va)));
                if (in_block) {
                    values::AreaRoads(area).pass_cut_run(bytes, length, run);
                } else {
                    values::AreaRoads(area).pass_cut_run_above_hint(bytes, length, run);
                }
            }
            for (; step < run_steps(); ++step) {
                const Word p = run_position(length, step);
                const std::array<values::Piece, 3> pieces{{{0, static_cast<Word>(p - 1)},
                                                           {static_cast<Word>(p - 1), 1},
                                                           {p, static_cast<Word>(length - p)}}};
                if (!values::pass_pieces(area, text(va), pieces)) {
                    for (const values::Piece piece : pieces)
                        values::pass_piece(area, text(va), piece);
                }
            }
            return 0;
        }
        default: {
            const Word length = area.length(text(va)), count = static_cast<Word>(n_ % 20);
            const Word from = length == 0 ? 0 : static_cast<Word>(b_ % length);
            real_compare_ = values::compare_text(area, text(va), text(vb));
            values::middle_text(area, text(va), static_cast<std::int16_t>(from + 1),
                                static_cast<std::int16_t>(count));
            return 0;
        }
        }
    }

    int compare_model(Word a, Word b) {
        const Word la = model_.word(a), lb = model_.word(b);
        const int c = std::memcmp(model_.at(model_.word(static_cast<Word>(a + 2))),
                                  model_.at(model_.word(static_cast<Word>(b + 2))), std::min(la, lb));
        return c != 0 ? (c < 0 ? -1 : 1) : (la > lb) - (la < lb);
    }

    std::string differences(std::uint8_t op) {
        const std::string where = "after operation " + std::to_string(op) + ": ";
        if (real_->top() != model_.top()) return where + "top";
        if (real_->search_start() != model_.search_start())
            return where + "search start " + std::to_string(real_->search_start()) + ", expected " +
                   std::to_string(model_.search_start());
        if (real_->allocation_count() != model_.allocation_count()) return where + "allocation count";
        if (std::memcmp(data_->at(kPool), model_.at(kPool), 4 * kPoolSize) != 0)
            return where + "temporary pool";
        if (std::memcmp(data_->at(kVariableBase), model_.at(kVariableBase), 4 * kVariables) != 0)
            return where + "variables";
        if (std::memcmp(data_->at(kBottom), model_.at(kBottom), model_.top() + 2u - kBottom) != 0)
            return where + "area bytes";
        if (!real_->invariant_holds()) return where + "invariant";
        return "";
    }

    StringArea model_;
    std::unique_ptr<values::DataArea> data_;
    std::unique_ptr<values::StringArea> real_;
    std::vector<Word> live_; // temporaries alive, oldest first
    std::uint8_t op_ = 0, a_ = 0, b_ = 0, fill_ = 0;
    Word n_ = 0, held_ = 0;
    bool acts_ = false; // the operation found a temporary to work on
    int last_compare_ = 0, real_compare_ = 0;
};

} // namespace reference
