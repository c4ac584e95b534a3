// The firmware's printer services for printers 0..kPrinters - 1: the port address (0 = no printer),
// initialising a printer, and printing one byte, which answers with the status byte.
#pragma once

#include <cstdint>

namespace platform {

// How many printers the firmware knows, LPT1: up: the one count of them that every layer uses.
inline constexpr int kPrinters = 3;

namespace printer_status {
inline constexpr std::uint8_t kTimeOut = 0x01;
inline constexpr std::uint8_t kIoError = 0x08;
inline constexpr std::uint8_t kSelected = 0x10;
inline constexpr std::uint8_t kOutOfPaper = 0x20;
inline constexpr std::uint8_t kNotBusy = 0x80;
} // namespace printer_status

class PrinterServices {
  public:
    virtual ~PrinterServices() = default;
    virtual std::uint16_t port_address(int printer) = 0;
    virtual std::uint8_t initialise(int printer) = 0;
    virtual std::uint8_t print_char(int printer, std::uint8_t byte) = 0;
    // The closing of a printer's channel: everything sent has reached the printer; the status as
    // print_char answers it.
    virtual std::uint8_t close_printer(int) { return printer_status::kSelected | printer_status::kNotBusy; }
    // The end of the program: everything sent reaches the printer (a piped spooler is waited for).
    virtual void finish() {}
    // The end by a termination signal: nothing more is sent, and a printer program is told to end.
    virtual void abandon() {}
};

} // namespace platform
