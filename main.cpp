// Enters the host, runs the start-up and the job on it, and has the host turn the way the program
// ended into its exit status (or its own kind of end, for a request to end from outside).
#include "command_line.h"
#include "machine/machine_hooks.h"
#include "machine/program_end.h"
#include "machine/system.h"
#include "platform/entry/host.h"
#include "sortjob/job_driver.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

int run_program(platform::Host& host) {
    // The machine holds the 64 KB data area: on the heap, so that the program runs with a small stack.
    auto machine = std::make_unique<machine::System>(host.services(), [&host] { host.hand_back(); });
    machine::System& sys = *machine;
    sys.hold_endings = [&host] { host.hold_endings(); };
    sys.write_final_screen = [&host] { return host.write_final_screen(); };
    sys.tell_failure = [&host](const std::string& line, bool has_cause) {
        host.tell_failure(line, has_cause);
    };
    // Once the end is all done, the host may end the program where it is decided, without the
    // ProgramEnd unwinding every frame of the job to here.
    sys.end_at_once = [&host](int exit_status) { host.end_at_once(exit_status); };
    try {
        machine::run_guarded(sys, [&sys] {
            machine::start_system(sys);
            sortjob::Job job(sys);
            sortjob::run_job(job);
        });
    } catch (const control::ProgramEnd& end) {
        return host.end(end.exit_status, end.ending);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    platform::prepare_host();
    // Arguments are answered before anything touches the terminal or reads the standard input.
    const command_line::Reading reading = command_line::read_arguments(argc, argv);
    if (reading.request != command_line::Request::RunJob)
        return command_line::answer(reading, stdout, stderr);
    return platform::run_on_host(run_program);
}
