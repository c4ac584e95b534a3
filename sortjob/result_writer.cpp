#include "sortjob/result_writer.h"

#include "control/machine_hooks.h"

namespace sortjob {

void open_output(Job& job, values::TextDescriptor output_name) {
    control::statement(job.sys, 90, 1);
    job.sys.channels.open_channel(1, output_name, 1);
}

void write_entries(Job& job) {
    control::System& sys = job.sys;
    control::statement(sys, 290, 2);
    job.set_number(job_layout::WriteLimit, job.number(job_layout::EntryCount));
    control::statement(sys, 290, 3);
    job.set_number(job_layout::WriteIndex, job.number(job.constants.one));
    for (;;) {
        control::statement(sys, 290, 4);
        if (values::compare_numbers(job.number(job_layout::WriteIndex), job.number(job_layout::WriteLimit)) >
            0)
            return;
        control::statement(sys, 290, 5);
        sys.writer.select_output_channel(1);
        control::statement(sys, 290, 6);
        sys.writer.write_line(entry_slot(values::round_to_integer(job.number(job_layout::WriteIndex))));
        control::statement(sys, 290, 7);
        job.set_number(job_layout::WriteIndex, values::add_numbers(job.number(job_layout::WriteIndex),
                                                                   job.number(job.constants.one)));
    }
}

} // namespace sortjob
