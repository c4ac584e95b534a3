#include "sortjob/progress_marquee.h"

#include "control/machine_hooks.h"
#include "control/program_end.h"
#include "values/text.h"

namespace sortjob {

void show_marquee(Job& job) {
    control::System& sys = job.sys;
    values::StringArea& area = job.area();
    const values::TextDescriptor display{job_layout::DisplayText};
    const values::Number p = job.number(job_layout::MarqueePosition);
    ++job.counters.marquee_calls;

    control::statement(sys, 310, 1);
    sys.screen.set_cursor({1, 1});
    control::statement(sys, 310, 2);
    sys.screen.set_color({7});
    control::statement(sys, 310, 3);
    job.screen_output();
    const std::int16_t before =
        values::round_to_integer(values::add_numbers(p, job.number(job.constants.minus_one)));
    sys.screen.print_text(values::left_text(area, display, before));
    control::statement(sys, 310, 4);
    sys.screen.set_color({15});
    control::statement(sys, 310, 5);
    job.screen_output();
    sys.screen.print_text(values::middle_text(area, display, values::round_to_integer(p), 1));
    control::statement(sys, 310, 6);
    sys.screen.set_color({7});
    control::statement(sys, 310, 7);
    job.screen_output();
    const values::Number length =
        values::number_from_integer(static_cast<std::int16_t>(values::text_length(area, display)));
    const std::int16_t after = values::round_to_integer(values::subtract_numbers(length, p));
    sys.screen.print_line(values::right_text(area, display, after));
    control::statement(sys, 310, 8);
    const values::Number next = values::add_numbers(p, job.number(job.constants.one));
    job.set_number(job_layout::MarqueePosition, next);
    control::statement(sys, 310, 9);
    const values::Number last =
        values::number_from_integer(static_cast<std::int16_t>(values::text_length(area, display) - 1));
    if (values::compare_numbers(last, next) < 0)
        job.set_number(job_layout::MarqueePosition, job.number(job.constants.two));
}

void step_marquee(Job& job) {
    control::call_subroutine(job.sys, control::line_start(310));
    show_marquee(job);
    control::statement(job.sys, 310, 10);
    control::return_from_subroutine(job.sys);
}

} // namespace sortjob
