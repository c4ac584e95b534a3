#include "sortjob/result_writer.h"

#include "machine/machine_hooks.h"
#include "values/short_roads.h"

namespace sortjob {

void open_output(Job& job, values::TextDescriptor output_name) {
    machine::statement(job.sys, 90, 1);
    job.sys.channels.open_channel(1, output_name, 1);
}

void write_entries(Job& job) {
    machine::System& sys = job.sys;
    machine::statement(sys, 290, 2);
    job.set_number(job_layout::WriteLimit, job.number(job_layout::EntryCount));
    machine::statement(sys, 290, 3);
    job.set_number(job_layout::WriteIndex, job.number(job.constants.one));
    // A whole limit well inside the 16-bit range, as N always is, and the constant 1, which never
    // changes, make the loop's comparison, rounding and sum exact integer arithmetic: the index is
    // kept as an integer beside the Number stored for it, which is the one add_numbers gives. Any
    // other limit takes the Numbers' way.
    std::int32_t limit = 0;
    const bool whole = values::short_roads::enabled() &&
                       values::whole_number(job.number(job_layout::WriteLimit), limit) && limit >= -30000 &&
                       limit <= 30000;
    if (whole) values::short_roads::note(values::short_roads::Road::WriterIntegerIndex);
    std::int32_t index = 1;
    for (;;) {
        machine::statement(sys, 290, 4);
        if (whole ? index > limit
                  : values::compare_numbers(job.number(job_layout::WriteIndex),
                                            job.number(job_layout::WriteLimit)) > 0)
            return;
        // The short road, where the lines fit the record buffer and neither the statements to the
        // next index nor the polls between them can fail or take anything: the state, the index and
        // the position end as the general road below leaves them after the last of them. A signal
        // that comes while they are written is taken at the next statement, as if it came then.
        if (whole && machine::nothing_to_poll(sys)) {
            // Here 1 <= index <= limit: the lines left are a count.
            if (const std::size_t written = sys.writer.write_plain_lines(
                    1, entry_slot(index),
                    static_cast<std::size_t>(limit) - static_cast<std::size_t>(index) + 1);
                written != 0) {
                index += static_cast<std::int32_t>(written);
                job.set_number(job_layout::WriteIndex,
                               values::number_from_integer(static_cast<std::int16_t>(index)));
                sys.position = control::statement_at(290, 7);
                continue;
            }
        }
        machine::statement(sys, 290, 5);
        sys.writer.select_output_channel(1);
        machine::statement(sys, 290, 6);
        const int slot = whole ? index : values::round_to_integer(job.number(job_layout::WriteIndex));
        sys.writer.write_line(entry_slot(slot));
        machine::statement(sys, 290, 7);
        if (whole)
            job.set_number(job_layout::WriteIndex,
                           values::number_from_integer(static_cast<std::int16_t>(++index)));
        else
            job.set_number(job_layout::WriteIndex, values::add_numbers(job.number(job_layout::WriteIndex),
                                                                       job.number(job.constants.one)));
    }
}

} // namespace sortjob
