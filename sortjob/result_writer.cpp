#include "sortjob/result_writer.h"

#include "machine/machine_hooks.h"
#include "values/short_roads.h"

namespace sortjob {
namespace {

using machine::statement;

// The loop's line, from the statement that selects the channel to the one that writes it.
void write_entry(machine::System& sys, int slot) {
    statement(sys, 290, 5);
    sys.writer.select_output_channel(1);
    statement(sys, 290, 6);
    sys.writer.write_line(entry_slot(slot));
}

// The loop with the index held as an integer, beside the Number stored for it, which is the one
// add_numbers gives: a whole limit well inside the 16-bit range, as N always is, and the constant 1,
// which never changes, make the loop's comparison, rounding and sum exact integer arithmetic.
void write_counted(Job& job, std::int32_t limit) {
    machine::System& sys = job.sys;
    for (std::int32_t index = 1;;) {
        statement(sys, 290, 4);
        if (index > limit) return;
        // The short road, where neither the statements to the next index nor the polls between them
        // can fail or take anything: the state, the index and the position end as the loop's
        // statements leave them after the last of them. A line that does not fit the record buffer's
        // rest is written where the general road writes it, with the index and the position that
        // road has then, so that a record write fails the same way. A request to end that comes while
        // they are written is taken at the next statement, or before the next record, as if it came
        // then.
        if (machine::nothing_to_poll(sys)) {
            // Here 1 <= index <= limit: the lines left are a count.
            // Two references, which the call's function object holds without taking memory.
            const auto across = [&job, &index](std::size_t k) {
                if (!machine::nothing_to_poll(job.sys)) return false;
                job.set_number(job_layout::kWriteIndex, values::number_from_integer(static_cast<std::int16_t>(
                                                            index + static_cast<std::int32_t>(k))));
                job.sys.position = control::statement_at(290, 6);
                return true;
            };
            if (const std::size_t written = sys.writer.write_plain_lines(
                    1, entry_slot(index),
                    static_cast<std::size_t>(limit) - static_cast<std::size_t>(index) + 1, across);
                written != 0) {
                index += static_cast<std::int32_t>(written);
                job.set_number(job_layout::kWriteIndex,
                               values::number_from_integer(static_cast<std::int16_t>(index)));
                sys.position = control::statement_at(290, 7);
                continue;
            }
        }
        write_entry(sys, index);
        statement(sys, 290, 7);
        job.set_number(job_layout::kWriteIndex,
                       values::number_from_integer(static_cast<std::int16_t>(++index)));
    }
}

// The loop with the index and the limit as Numbers, every comparison, rounding and sum where it may
// fail.
void write_by_numbers(Job& job) {
    machine::System& sys = job.sys;
    for (;;) {
        statement(sys, 290, 4);
        if (values::compare_numbers(job.number(job_layout::kWriteIndex),
                                    job.number(job_layout::kWriteLimit)) > 0)
            return;
        write_entry(sys, values::round_to_integer(job.number(job_layout::kWriteIndex)));
        statement(sys, 290, 7);
        job.set_number(job_layout::kWriteIndex, values::add_numbers(job.number(job_layout::kWriteIndex),
                                                                    job.number(job.constants.one)));
    }
}

} // namespace

void open_output(Job& job, values::TextDescriptor output_name) {
    statement(job.sys, 90, 1);
    job.sys.channels.open_channel(1, output_name, 1);
}

void write_entries(Job& job) {
    machine::System& sys = job.sys;
    statement(sys, 290, 2);
    job.set_number(job_layout::kWriteLimit, job.number(job_layout::kEntryCount));
    statement(sys, 290, 3);
    job.set_number(job_layout::kWriteIndex, job.number(job.constants.one));
    std::int32_t limit = 0;
    if (values::short_roads::enabled() && values::whole_number(job.number(job_layout::kWriteLimit), limit) &&
        limit >= -30000 && limit <= 30000) {
        values::short_roads::note(values::short_roads::Road::WriterIntegerIndex);
        write_counted(job, limit);
    } else {
        write_by_numbers(job);
    }
}

} // namespace sortjob
