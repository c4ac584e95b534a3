#include "sortjob/job.h"

namespace sortjob {

Job::Job(machine::System& system) : sys(system), constants(lay_out_constants(system.data)) {
    sys.lines = job_line_table();
    marquee_paced = sys.services.timer.marquee_pace() != 0;
    marquee_run.allowed = !marquee_paced;
}

control::LineTable job_line_table() {
    std::vector<control::LineEntry> entries;
    for (std::uint16_t line :
         {10, 70, 90, 100, 120, 130, 150, 170, 180, 190, 210, 220, 230, 260, 270, 290, 300, 310})
        entries.push_back({control::line_start(line), line});
    return control::LineTable(std::move(entries));
}

} // namespace sortjob
