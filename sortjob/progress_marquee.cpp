#include "sortjob/progress_marquee.h"

#include "machine/machine_hooks.h"
#include "machine/program_end.h"
#include "values/text.h"

namespace sortjob {

namespace {

// The position as an integer when the step's arithmetic is exact integer arithmetic: a whole
// position well inside the 16-bit range (the constants -1 and 1 never change). Then no operation of
// the step can fail and every result, stored Number included, is the same.
bool whole_position(values::Number p, std::int32_t& position) {
    return values::whole_number(p, position) && position >= -30000 && position <= 30000;
}

} // namespace

// Each piece is printed as soon as it is made, and printing releases it, so it passes through a
// temporary: the string area ends exactly as after making, printing and releasing it.
void show_marquee(Job& job) {
    control::System& sys = job.sys;
    values::StringArea& area = job.area();
    const values::TextDescriptor display{job_layout::DisplayText};
    const values::Number p = job.number(job_layout::MarqueePosition);
    std::int32_t position = 0;
    const bool whole = whole_position(p, position);
    ++job.counters.marquee_calls;

    control::statement(sys, 310, 1);
    sys.screen.set_cursor(1, 1);
    control::statement(sys, 310, 2);
    sys.screen.set_color(7);
    control::statement(sys, 310, 3);
    sys.screen.select_screen_output();
    const std::int16_t before =
        whole ? static_cast<std::int16_t>(position - 1)
              : values::round_to_integer(values::add_numbers(p, job.number(job.constants.minus_one)));
    sys.screen.print_text(values::pass_piece(area, display, values::left_piece(area, display, before)));
    control::statement(sys, 310, 4);
    sys.screen.set_color(15);
    control::statement(sys, 310, 5);
    sys.screen.select_screen_output();
    const std::int16_t start = whole ? static_cast<std::int16_t>(position) : values::round_to_integer(p);
    sys.screen.print_text(values::pass_piece(area, display, values::middle_piece(area, display, start, 1)));
    control::statement(sys, 310, 6);
    sys.screen.set_color(7);
    control::statement(sys, 310, 7);
    sys.screen.select_screen_output();
    const auto length = static_cast<std::int16_t>(values::text_length(area, display));
    const std::int16_t after =
        whole ? static_cast<std::int16_t>(length - position)
              : values::round_to_integer(values::subtract_numbers(values::number_from_integer(length), p));
    sys.screen.print_line(values::pass_piece(area, display, values::right_piece(area, display, after)));
    // With a whole position neither of the last two statements can fail.
    if (whole) {
        control::quiet_statement(sys, 310, 8);
    } else {
        control::statement(sys, 310, 8);
    }
    const values::Number next = whole ? values::number_from_integer(static_cast<std::int16_t>(position + 1))
                                      : values::add_numbers(p, job.number(job.constants.one));
    job.set_number(job_layout::MarqueePosition, next);
    if (whole) {
        control::quiet_statement(sys, 310, 9);
    } else {
        control::statement(sys, 310, 9);
    }
    const auto last = static_cast<std::int16_t>(values::text_length(area, display) - 1);
    const bool past_end =
        whole ? last < position + 1 : values::compare_numbers(values::number_from_integer(last), next) < 0;
    if (past_end) job.set_number(job_layout::MarqueePosition, job.number(job.constants.two));
}

void step_marquee(Job& job) {
    control::call_subroutine(job.sys, control::line_start(310));
    show_marquee(job);
    control::statement(job.sys, 310, 10);
    control::return_from_subroutine(job.sys);
}

} // namespace sortjob
