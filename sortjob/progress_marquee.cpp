#include "sortjob/progress_marquee.h"

#include "machine/machine_hooks.h"
#include "machine/program_end.h"
#include "values/short_roads.h"
#include "values/string_area_roads.h"
#include "values/text.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace sortjob {

namespace {

using machine::statement;

// The position as an integer when the step's arithmetic is exact integer arithmetic: a whole
// position well inside the 16-bit range (the constants -1 and 1 never change). Then no operation of
// the step can fail and every result, stored Number included, is the same.
bool whole_position(values::Number p, std::int32_t& position) {
    return values::short_roads::enabled() && values::whole_number(p, position) && position >= -30000 &&
           position <= 30000;
}

// The same, read from the memo when P holds the bytes a direct step stored with its position.
bool known_position(const Job& job, values::Number p, std::int32_t& position) {
    if (p == job.marquee.stored && values::short_roads::enabled()) {
        position = job.marquee.position;
        return true;
    }
    return whole_position(p, position);
}

// The statements that set a colour and select the screen before a piece is printed: index and
// index + 1 of the marquee's line.
void colour_for_piece(machine::System& sys, std::uint16_t index, int colour) {
    statement(sys, 310, index);
    sys.screen.set_color(colour);
    statement(sys, 310, index + 1);
    sys.screen.select_screen_output();
}

// Each piece is printed as soon as it is made, and printing releases it, so it passes through a
// temporary: the string area ends exactly as after making, printing and releasing it.
std::span<const std::uint8_t> passed(Job& job, values::Piece piece) {
    return values::pass_piece(job.area(), values::TextDescriptor{job_layout::kDisplayText}, piece);
}

// The step with P held as a Number: every count, sum and comparison as the Numbers make them, each
// where a failure of it is raised.
void number_step(Job& job, values::Number p) {
    machine::System& sys = job.sys;
    values::StringArea& area = job.area();
    const values::TextDescriptor display{job_layout::kDisplayText};
    statement(sys, 310, 1);
    sys.screen.set_cursor(1, 1);
    colour_for_piece(sys, 2, 7);
    const values::Number before = values::add_numbers(p, job.number(job.constants.minus_one));
    sys.screen.print_text(passed(job, values::left_piece(area, display, values::round_to_integer(before))));
    colour_for_piece(sys, 4, 15);
    sys.screen.print_text(passed(job, values::middle_piece(area, display, values::round_to_integer(p), 1)));
    colour_for_piece(sys, 6, 7);
    const values::Number length = values::number_from_integer(values::text_length(area, display));
    const std::int16_t after = values::round_to_integer(values::subtract_numbers(length, p));
    sys.screen.print_line(passed(job, values::right_piece(area, display, after)));
    statement(sys, 310, 8);
    const values::Number next = values::add_numbers(p, job.number(job.constants.one));
    job.set_number(job_layout::kMarqueePosition, next);
    statement(sys, 310, 9);
    const auto last = static_cast<std::int16_t>(values::text_length(area, display) - 1);
    if (values::compare_numbers(values::number_from_integer(last), next) < 0)
        job.set_number(job_layout::kMarqueePosition, job.number(job.constants.two));
}

// The same step with a whole P as an integer. Neither of the last two statements can fail then, so
// they are polled quietly.
void whole_step(Job& job, std::int32_t position) {
    values::short_roads::note(values::short_roads::Road::MarqueeWholeStep);
    machine::System& sys = job.sys;
    values::StringArea& area = job.area();
    const values::TextDescriptor display{job_layout::kDisplayText};
    statement(sys, 310, 1);
    sys.screen.set_cursor(1, 1);
    colour_for_piece(sys, 2, 7);
    const auto before = static_cast<std::int16_t>(position - 1);
    sys.screen.print_text(passed(job, values::left_piece(area, display, before)));
    colour_for_piece(sys, 4, 15);
    const auto start = static_cast<std::int16_t>(position);
    sys.screen.print_text(passed(job, values::middle_piece(area, display, start, 1)));
    colour_for_piece(sys, 6, 7);
    const auto length = static_cast<std::int16_t>(values::text_length(area, display));
    const auto after = static_cast<std::int16_t>(length - position);
    sys.screen.print_line(passed(job, values::right_piece(area, display, after)));
    machine::quiet_statement(sys, 310, 8);
    job.set_number(job_layout::kMarqueePosition,
                   values::number_from_integer(static_cast<std::int16_t>(position + 1)));
    machine::quiet_statement(sys, 310, 9);
    const auto last = static_cast<std::int16_t>(values::text_length(area, display) - 1);
    if (last < position + 1) job.set_number(job_layout::kMarqueePosition, job.number(job.constants.two));
}

// P set as a step leaves it, with the memo of it.
void store_position(Job& job, std::int32_t position) {
    const values::Number next = position == 2
                                    ? job.number(job.constants.two)
                                    : values::number_from_integer(static_cast<std::int16_t>(position));
    job.set_number(job_layout::kMarqueePosition, next);
    job.marquee.stored = next;
    job.marquee.position = position;
}

// The position after a step at this one: the next, or 2 past the last but one character.
std::int32_t following(std::int32_t position, std::uint16_t length) {
    return length - 1 < position + 1 ? 2 : position + 1;
}

// The bytes a step's three pieces cut from a block.
std::uint32_t step_bytes(std::int32_t position, std::uint16_t length) {
    const auto p = static_cast<std::uint16_t>(position);
    return values::AreaRoads::pass_bytes(
        {static_cast<std::uint16_t>(p - 1), 1, static_cast<std::uint16_t>(length - p)});
}

// The block the largest piece of a step at this position takes, less its header.
std::uint32_t largest_piece(std::int32_t position, std::uint16_t length) {
    const auto most = static_cast<std::uint32_t>(std::max({position - 1, 1, length - position}));
    return (most + 1u) & ~1u;
}

// The same for this step and every step that follows it.
std::uint32_t largest_block(std::int32_t position, std::uint16_t length) {
    std::uint32_t largest = 0;
    std::int32_t p = position;
    for (int k = 0; k <= length; ++k, p = following(p, length))
        largest = std::max(largest, largest_piece(p, length));
    return largest;
}

// How many steps from this position on the room holds, their pieces cut one after another. The
// positions go round 2..length - 1, and every round from any of them cuts the same bytes: as many
// whole rounds as the room holds are counted at once, then the steps of the last part one by one.
std::uint32_t steps_held(MarqueeRun& run, std::uint32_t room, std::int32_t position, std::uint16_t length) {
    std::uint32_t steps = 0;
    if (position >= 2 && position <= length - 1) {
        if (run.round_length != length) {
            run.round_bytes = 0;
            for (std::int32_t p = 2; p <= length - 1; ++p)
                run.round_bytes += step_bytes(p, length);
            run.round_length = length;
        }
        const std::uint32_t rounds = room / run.round_bytes;
        steps = rounds * static_cast<std::uint32_t>(length - 2);
        room -= rounds * run.round_bytes;
    }
    for (;; ++steps, position = following(position, length)) {
        const std::uint32_t need = step_bytes(position, length); // never 0: the middle piece has a byte
        if (need > room) return steps;
        room -= need;
    }
}

// A run above the hint is settled, at the latest, at the display's next turn.
constexpr std::uint32_t kEndless = 0xFFFFFFFF;

// The roads of a step, the shortest first. A run's later steps join it (join_marquee_run), which the
// run's opening chose for them.
enum class StepRoad : std::uint8_t {
    RunInBlock,     // a run opens, its pieces all cut from the free block at the search start
    RunAboveHint,   // a run opens, its pieces all cut above the hint
    PiecesInARow,   // the step's net effect at once, its three pieces passed as one
    PiecesBySearch, // the same, the pieces passed one by one by searches that cannot fail
    Whole,          // every statement, with P held as an integer
    Numbers,        // every statement, with P held as a Number
};

struct StepChoice {
    StepRoad road;
    std::int32_t position; // for every road but Numbers
    std::uint32_t held;    // the steps a run in the block holds, this one included
};

// The one place where a step's road is chosen, with nothing changed but the memo of a round's bytes.
// A step's net effect is reached directly (the first four roads, where `direct` allows them) when no
// statement of it can take anything from its poll, the position lies on the display text, the string
// area can pass the three pieces without a failure (at once, or by searches that may merge or
// compact) and the screen can draw the row at once: then nothing in the step can fail. A run opens,
// inside the sort's WaitingSteps, where the area can pass the pieces of every step of it: the block at
// the search start holds this step's pieces, and the run counts the steps after it that the block
// holds too; or nothing but free blocks lies above the hint and they hold the largest piece of any
// step, and then they always will, so the run is endless.
StepChoice choose_road(Job& job, bool direct) {
    const values::Number p = job.number(job_layout::kMarqueePosition);
    std::int32_t position = 0;
    if (!known_position(job, p, position)) return {StepRoad::Numbers, 0, 0};
    const StepChoice general{StepRoad::Whole, position, 0};
    machine::System& sys = job.sys;
    values::StringArea& area = job.area();
    const values::TextDescriptor display{job_layout::kDisplayText};
    const std::uint16_t length = area.length(display);
    if (!direct || !values::short_roads::enabled() || !machine::nothing_to_poll(sys) || position < 1 ||
        position > length)
        return general;
    const std::span<const std::uint8_t> text = area.bytes(display);
    if (text.size() != length || !sys.screen.marks_row_directly(1, text, 7, 15)) return general;
    const values::AreaRoads roads(area);
    MarqueeRun& run = job.marquee_run;
    if (run.allowed && run.scoped) {
        if (const std::uint32_t held = steps_held(run, roads.room_for_passes(), position, length); held != 0)
            return {StepRoad::RunInBlock, position, held};
        if (const std::uint32_t gap = roads.room_above_hint();
            gap != 0 && largest_block(position, length) + 2 <= gap)
            return {StepRoad::RunAboveHint, position, 0};
    }
    const std::uint32_t largest = largest_piece(position, length) + 2;
    if (roads.room_for_passes() >= step_bytes(position, length) || roads.room_above_hint() >= largest)
        return {StepRoad::PiecesInARow, position, 0};
    if (largest <= roads.room_by_search()) return {StepRoad::PiecesBySearch, position, 0};
    return general;
}

// Opens the run with this step as its first: its effects wait for settle_marquee.
void open_run(Job& job, const StepChoice& choice) {
    MarqueeRun& run = job.marquee_run;
    run.above_hint = choice.road == StepRoad::RunAboveHint;
    run.room = run.above_hint ? kEndless : choice.held - 1;
    run.first = choice.position;
    run.steps = 1;
    job.area().set_passes_waiting(true);
    values::short_roads::note(values::short_roads::Road::MarqueeRun);
}

// The passes of a run: cut from the block, or above the hint, as the run's opening chose.
void pass_cuts(Job& job, std::span<const values::PassCuts> cuts) {
    values::StringArea& area = job.area();
    const values::TextDescriptor display{job_layout::kDisplayText};
    const std::uint8_t* text = area.bytes(display).data();
    const std::uint16_t length = area.length(display);
    if (job.marquee_run.above_hint) {
        values::AreaRoads(area).pass_cut_run_above_hint(text, length, cuts);
    } else {
        values::AreaRoads(area).pass_cut_run(text, length, cuts);
    }
}

// The same cells, cursor, colours, string area, P and statement position as the whole step leaves.
void direct_step(Job& job, const StepChoice& choice) {
    machine::System& sys = job.sys;
    values::StringArea& area = job.area();
    const values::TextDescriptor display{job_layout::kDisplayText};
    const std::uint16_t length = area.length(display);
    const auto p = static_cast<std::uint16_t>(choice.position);
    const std::array<values::Piece, 3> pieces{{{0, static_cast<std::uint16_t>(p - 1)},
                                               {static_cast<std::uint16_t>(p - 1), 1},
                                               {p, static_cast<std::uint16_t>(length - p)}}};
    const bool in_a_row = choice.road == StepRoad::PiecesInARow && values::pass_pieces(area, display, pieces);
    assert(in_a_row == (choice.road == StepRoad::PiecesInARow) &&
           "the pieces fit where the choice found room");
    if (!in_a_row) {
        for (const values::Piece piece : pieces)
            values::pass_piece(area, display, piece);
    }
    sys.screen.show_marked_row(1, area.bytes(display), p, 7, 15); // a compaction may have moved it
    store_position(job, following(choice.position, length));
    ++job.counters.marquee_calls;
    values::short_roads::note(values::short_roads::Road::MarqueeDirectStep);
}

// Takes the road chosen: true where it was a direct one, which leaves the position at the whole
// step's last statement.
bool take_road(Job& job, const StepChoice& choice) {
    switch (choice.road) {
    case StepRoad::RunInBlock:
    case StepRoad::RunAboveHint:
        open_run(job, choice);
        break;
    case StepRoad::PiecesInARow:
    case StepRoad::PiecesBySearch:
        direct_step(job, choice);
        break;
    case StepRoad::Whole:
        ++job.counters.marquee_calls;
        whole_step(job, choice.position);
        return false;
    case StepRoad::Numbers:
        ++job.counters.marquee_calls;
        number_step(job, job.number(job_layout::kMarqueePosition));
        return false;
    }
    job.sys.position = control::statement_at(310, 7);
    return true;
}

// The road chosen where it is a direct one, which leaves the position at the whole step's last
// statement; false, with nothing changed, where the step takes every statement.
bool take_direct_road(Job& job) {
    const StepChoice choice = choose_road(job, true);
    if (choice.road == StepRoad::Whole || choice.road == StepRoad::Numbers) return false;
    take_road(job, choice);
    return true;
}

} // namespace

void show_marquee(Job& job) {
    settle_marquee(job);
    take_road(job, choose_road(job, true));
    settle_marquee(job);
}

void show_marquee_in_full(Job& job) {
    settle_marquee(job);
    take_road(job, choose_road(job, false));
}

void step_marquee(Job& job) {
    step_marquee_anew(job);
    settle_marquee(job);
}

// A call that fits, a direct step and the return leave the position where the call found it, the
// stack and the depth as they were, and the level mark at the stack pointer; the poll of the last
// statement takes nothing, as the direct step found. The steps a run takes after its first leave all
// of that as it stands, since nothing else runs in between.
void step_marquee_anew(Job& job) {
    settle_marquee(job);
    machine::System& sys = job.sys;
    const control::CodePosition caller = sys.position;
    if (machine::subroutine_call_fits(sys) && take_direct_road(job)) {
        sys.position = caller;
        sys.errors.level_mark = sys.stack_pointer;
    } else {
        step_marquee_in_full(job);
    }
    // A paced step opened no run: it stands on the screen as it is shown.
    if (job.marquee_paced) [[unlikely]]
        sys.services.timer.wait_for_paced_step();
}

void settle_marquee(Job& job) {
    MarqueeRun& run = job.marquee_run;
    run.room = 0;
    if (run.steps == 0) return;
    // Taken off the run first: a failure found while they are made leaves nothing to make again.
    const std::uint32_t steps = run.steps;
    run.steps = 0;
    values::StringArea& area = job.area();
    area.set_passes_waiting(false);
    const values::TextDescriptor display{job_layout::kDisplayText};
    const std::uint16_t length = area.length(display);
    const std::span<const std::uint8_t> text = area.bytes(display);
    // A block run is rarely longer, and a run above the hint between two turns of the display mostly
    // fits, so that its cycles are found once; a longer list would reach a page of the stack that
    // nothing else uses. Only the cuts made are read, so the rest are left unset.
    std::array<values::PassCuts, 1024> cuts;
    std::int32_t position = run.first;
    std::int32_t last = position;
    for (std::uint32_t left = steps; left != 0;) {
        const std::size_t count = std::min<std::size_t>(left, cuts.size());
        const std::int32_t first = position;
        std::size_t made = 0;
        // The positions go round: once they come back to the first, the cuts made so far repeat.
        do {
            cuts[made++] = {static_cast<std::uint16_t>(position - 1), static_cast<std::uint16_t>(position)};
            last = position;
            position = following(position, length);
        } while (made < count && position != first);
        // Whole rounds are copied, doubling what is there, so what follows them starts a round too.
        while (made < count) {
            const std::size_t copied = std::min(made, count - made);
            std::copy_n(cuts.begin(), copied, cuts.begin() + static_cast<std::ptrdiff_t>(made));
            made += copied;
            last = cuts[made - 1].second;
            position = following(last, length);
        }
        pass_cuts(job, std::span<const values::PassCuts>(cuts.data(), count));
        left -= static_cast<std::uint32_t>(count);
    }
    job.sys.screen.show_marked_row(1, text, static_cast<std::size_t>(last), 7, 15);
    store_position(job, position);
    job.counters.marquee_calls += steps;
}

void step_marquee_in_full(Job& job) {
    machine::call_subroutine(job.sys, control::line_start(310));
    show_marquee_in_full(job);
    machine::statement(job.sys, 310, 10);
    machine::return_from_subroutine(job.sys);
}

} // namespace sortjob
