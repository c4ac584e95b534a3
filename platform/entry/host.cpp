// The Unix host: the console on the standard files, the disk over host files, the printers, and the
// end by the signal that asked for it.
#include "platform/entry/host.h"

#include "platform/entry/host_console.h"
#include "platform/host/host_disk.h"
#include "platform/host/host_printer.h"
#include "platform/host/host_report.h"
#include "platform/host/host_settings.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_timer.h"
#include "platform/host/host_wait.h"
#include "platform/host/memory_shortage.h"
#include "platform/host/program_stack.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace platform {
namespace {

class UnixHost final : public Host {
  public:
    explicit UnixHost(HostConsole& console) : console_(console), services_(services_of(console)) {}

    Services& services() override { return services_; }
    void hand_back() override { console_.finish(); }
    void hold_endings() override { hold_ending_signals(); }
    bool write_final_screen() override { return console_.write_final_screen(); }
    void tell_failure(const std::string& line, bool has_cause) override {
        if (has_cause || !console_.screen_on_error_stream()) add_host_report(line);
    }
    int end(int exit_status, Ending ending) override {
        console_.finish();
        write_host_reports();
        if (ending != Ending::None) end_by(ending);
        return exit_status;
    }
    void end_at_once(int exit_status) override { std::exit(end(exit_status, Ending::None)); }

  private:
    Services services_of(HostConsole& console) {
        return Services{console.video(), console.keyboard(), console.timer(), printers_, disk_, low_};
    }

    HostConsole& console_;
    HostDisk disk_;
    HostPrinters printers_;
    LowMemory low_;
    Services services_;
};

} // namespace

void prepare_host() {
    end_without_memory_when_refused();
}

int run_on_host(const std::function<int(Host&)>& program) {
    // Refused before the terminal is touched, as an argument is.
    if (const std::optional<std::string> refused = refused_setting()) {
        add_host_report(*refused);
        write_host_reports();
        return kRefusedSettingStatus;
    }
    return run_on_program_stack([&program] {
        // A pace the start-up's check refused never comes this far.
        auto console = HostConsole::open(marquee_pace_from_environment().value_or(0));
        keep_signal_handlers_to_exit();
        // The disk and printer services bring the display up to date while they wait on the host.
        set_busy_refresh([&console] { console->present_while_busy(); });
        UnixHost host(*console);
        return program(host);
    });
}

} // namespace platform
