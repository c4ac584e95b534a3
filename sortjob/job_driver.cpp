#include "sortjob/job_driver.h"

#include "machine/machine_hooks.h"
#include "machine/program_end.h"
#include "sortjob/entry_loader.h"
#include "sortjob/progress_marquee.h"
#include "sortjob/result_writer.h"
#include "sortjob/sort_engine.h"
#include "values/text.h"

namespace sortjob {
namespace {

using machine::statement;
using values::TextDescriptor;

constexpr TextDescriptor kDisplayText{job_layout::kDisplayText};
constexpr TextDescriptor kInputName{job_layout::kInputName};
constexpr TextDescriptor kOutputName{job_layout::kOutputName};

// The column that centres the display text on an 80-column row: 40 - length x 0.5, halves rounded up.
int centred_column(Job& job) {
    // An 11-character title gives 40 - 5.5 = 34.5, so column 35; the rule below it is as long and
    // lines up with it.
    const values::Number length =
        values::number_from_integer(static_cast<std::int16_t>(values::text_length(job.area(), kDisplayText)));
    const values::Number half_width = values::multiply_numbers(length, job.number(job.constants.half));
    return values::round_to_integer(values::subtract_numbers(job.number(job.constants.forty), half_width));
}

void print_fixed(Job& job, TextDescriptor text) {
    job.sys.screen.select_screen_output();
    job.sys.screen.print_line(text);
}

// Uses two statement indexes, first_statement and the next, so calls with 5 and 7 leave 9 for the
// caller. The text is assigned first because centred_column measures the display text, not the
// argument.
void show_centred(Job& job, std::uint16_t first_statement, int row, TextDescriptor text) {
    statement(job.sys, 10, first_statement);
    values::assign_text(job.area(), kDisplayText, text);
    statement(job.sys, 10, static_cast<std::uint16_t>(first_statement + 1));
    job.sys.screen.set_cursor({row, centred_column(job)});
    print_fixed(job, kDisplayText);
}

void title_screen(Job& job) {
    machine::System& sys = job.sys;
    statement(sys, 10, 1);
    sys.screen.set_screen_mode({0, 0, 0});
    statement(sys, 10, 2);
    sys.screen.set_width(80);
    statement(sys, 10, 3);
    sys.screen.clear_screen();
    statement(sys, 10, 4);
    sys.screen.set_key_line(console::KeyLine::Off);
    show_centred(job, 5, 1, job.constants.title);
    show_centred(job, 7, 2, job.constants.rule);
    statement(sys, 10, 9);
    sys.screen.set_cursor({23, 1});
    print_fixed(job, job.constants.first_credit);
    statement(sys, 10, 10);
    sys.screen.set_cursor({3, 1});
    print_fixed(job, job.constants.entry_limit);
    statement(sys, 10, 11);
    print_fixed(job, job.constants.empty);
}

void ask_names(Job& job) {
    machine::System& sys = job.sys;
    const console::EntryOptions options{};
    statement(sys, 10, 12);
    values::assign_text(job.area(), kInputName, sys.entry.enter_text(job.constants.input_prompt, options));
    statement(sys, 10, 13);
    print_fixed(job, job.constants.empty);
    statement(sys, 10, 14);
    print_fixed(job, job.constants.output_note);
    statement(sys, 10, 15);
    print_fixed(job, job.constants.empty);
    statement(sys, 10, 16);
    values::assign_text(job.area(), kOutputName, sys.entry.enter_text(job.constants.output_prompt, options));
}

void working_screen(Job& job) {
    machine::System& sys = job.sys;
    statement(sys, 90, 2);
    sys.screen.clear_screen();
    statement(sys, 90, 3);
    values::assign_text(job.area(), kDisplayText, job.constants.working_text);
    statement(sys, 90, 4);
    sys.screen.set_color(7);
    statement(sys, 90, 5);
    sys.screen.set_cursor({1, 1});
    print_fixed(job, kDisplayText);
    statement(sys, 90, 6);
    job.set_number(job_layout::kMarqueePosition, job.number(job.constants.two));
    statement(sys, 90, 7);
    step_marquee(job);
}

} // namespace

void run_job(Job& job) {
    machine::System& sys = job.sys;
    machine::begin_job(sys);
    machine::prepare_event_traps(sys);
    title_screen(job);
    ask_names(job);
    statement(sys, 10, 17);
    // Set after the names are entered, so the handler covers loading, opening, sorting and
    // writing, but not the prompts.
    machine::set_error_trap(sys, control::line_start(300), [&sys] {
        statement(sys, 300, 1);
        machine::end_program(sys);
    });
    load_entries(job, kInputName);
    // Opened only after loading, so a failure raised there leaves before the output is touched.
    open_output(job, kOutputName);
    working_screen(job);
    sort_entries(job);
    statement(sys, 290, 1);
    // The sort settles the marquee before it returns, so no waiting row is drawn over the cleared
    // screen.
    sys.screen.clear_screen();
    write_entries(job);
    statement(sys, 290, 9);
    sys.channels.close_all_channels();
    statement(sys, 290, 10);
    machine::end_program(sys);
}

} // namespace sortjob
