// The printer services over the host: printer n (1..kPrinters, counted from 0 by the services) is a
// file that TALVEN_LPT<n> names (bytes appended) or the "|program args..." it names (bytes piped, no shell).
// Without a setting printer 1 is the spooler lp when it is on PATH. A program's printing succeeds only
// when it takes every byte and ends with status 0; what it says on its standard error is kept and
// reported when it fails.
#pragma once

#include "platform/printer.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// One setting per printer, as TALVEN_LPT<n> gives it; none or empty = no printer. Printer 1 without
// a setting may be the spooler: it is looked for on PATH when printer 1 is first wanted, since most
// jobs never print and the search costs a look into every directory of PATH.
struct PrinterTable {
    std::array<std::optional<std::string>, kPrinters> setting;
    bool spooler_unless_set = false;
};

PrinterTable printers_from_environment();

class HostPrinters : public PrinterServices {
  public:
    // stall_limit: how long a byte may wait for a reader that takes nothing before it times out.
    explicit HostPrinters(PrinterTable printers = printers_from_environment(),
                          std::chrono::milliseconds stall_limit = std::chrono::seconds(30));
    ~HostPrinters() override;
    HostPrinters(const HostPrinters&) = delete;
    HostPrinters& operator=(const HostPrinters&) = delete;

    std::uint16_t port_address(int printer) override;
    // Nothing reaches the host yet: a file is opened and a program started with the first byte.
    std::uint8_t initialise(int printer) override;
    // Answers the time-out bit for a byte that could not be handed over in time, the I/O-error bit
    // for one that could not be written at all.
    std::uint8_t print_char(int printer, std::uint8_t byte) override;
    // Waits until the program has taken every byte (as long as it keeps taking them: the stall limit)
    // and has ended; the I/O-error bit for a program that failed, died or left bytes unread, or for a
    // file that could not be closed, the time-out bit for one that stopped taking bytes.
    std::uint8_t close_printer(int printer) override;
    // Closes every printer and waits for the programs to end.
    void finish() override;
    // Closes every printer and stops its program's process group (SIGTERM), without waiting for it.
    void abandon() override;

  private:
    struct Printer {
        std::optional<std::string> setting;
        bool spooler_unless_set = false; // the spooler not yet looked for
        int fd = -1;
        pid_t child = -1;
        int errors = -1;       // the read end of the program's standard error
        std::string complaint; // the last of what the program said there
        std::string failure;   // how the program failed, when it is known
        bool refused = false;  // a byte was answered with a failure: the closing adds none
    };
    bool connect(Printer& printer);
    std::uint8_t wait_until_taken(Printer& printer);
    std::uint8_t wait_for_end(Printer& printer);
    std::uint8_t send(Printer& printer, std::uint8_t byte);
    void take_complaint(Printer& printer);
    static void report_failure(Printer& printer);

    std::array<Printer, kPrinters> printers_;
    std::chrono::milliseconds stall_limit_;
};

} // namespace platform
