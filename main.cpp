// Builds the platform for the terminal or a pipe, runs the start-up and the job, and turns the way the
// program ended into its exit status (or its end by a signal).
#include "command_line.h"
#include "machine/machine_hooks.h"
#include "machine/program_end.h"
#include "machine/system.h"
#include "platform/host_console.h"
#include "platform/host_disk.h"
#include "platform/host_printer.h"
#include "platform/host_report.h"
#include "platform/host_settings.h"
#include "platform/host_signals.h"
#include "platform/host_timer.h"
#include "platform/host_wait.h"
#include "platform/memory_shortage.h"
#include "platform/program_stack.h"
#include "sortjob/job_driver.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

int run_program() {
    // A pace the start-up's check refused never comes this far.
    auto host = platform::HostConsole::open(platform::marquee_pace_from_environment().value_or(0));
    platform::keep_signal_handlers_to_exit();
    // The disk and printer services bring the display up to date while they wait on the host.
    platform::set_busy_refresh([&host] { host->present_while_busy(); });
    platform::HostDisk disk;
    platform::HostPrinters printers;
    platform::LowMemory low;
    platform::Services services{host->video(), host->keyboard(), host->timer(), printers, disk, low};
    // The machine holds the 64 KB data area: on the heap, so that the program runs with a small stack.
    auto machine = std::make_unique<machine::System>(services, [&host] { host->finish(); });
    machine::System& sys = *machine;
    sys.hold_ending_signals = platform::hold_ending_signals;
    sys.write_final_screen = [&host] { return host->write_final_screen(); };
    sys.tell_failure = [&host](const std::string& line, bool has_cause) {
        if (has_cause || !host->screen_on_error_stream()) platform::add_host_report(line);
    };
    try {
        machine::run_guarded(sys, [&sys] {
            machine::start_system(sys);
            sortjob::Job job(sys);
            sortjob::run_job(job);
        });
    } catch (const control::ProgramEnd& end) {
        host->finish();
        platform::write_host_reports();
        if (end.signal_number != 0) platform::end_by_signal(end.signal_number);
        return end.exit_status;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    platform::end_without_memory_when_refused();
    // Arguments are answered before anything touches the terminal or reads the standard input.
    const command_line::Reading reading = command_line::read_arguments(argc, argv);
    if (reading.request != command_line::Request::RunJob)
        return command_line::answer(reading, stdout, stderr);
    // So are the settings: one the program does not know is refused before the terminal is touched.
    if (const std::optional<std::string> refused = platform::refused_setting()) {
        platform::add_host_report(*refused);
        platform::write_host_reports();
        return platform::kRefusedSettingStatus;
    }
    return platform::run_on_program_stack(run_program);
}
