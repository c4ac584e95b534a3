// The job driver: the title screen, the two prompted names, the error trap, then loading, opening the
// output, the working screen, sorting, writing and the end. It never returns.
#pragma once

#include "sortjob/job.h"

namespace sortjob {

// Runs the job from its first call to its end (a ProgramEnd is thrown by leave_program).
[[noreturn]] void run_job(Job& job);

} // namespace sortjob
