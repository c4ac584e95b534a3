#include "channels/device_driver.h"

#include "channels/channel_name.h"
#include "control/failure.h"
#include "platform/printer.h"

#include <cassert>

namespace channels {

void refuse_operation() {
    control::raise_error(control::error::IllegalFunctionCall);
}

int printer_number(std::int8_t device_code) {
    assert(device_code <= device_code::Lpt1 && device_code >= device_code::LastPrinter &&
           "a printer's device code");
    return device_code::Lpt1 - device_code + 1;
}

void check_printer_status(std::uint8_t answer) {
    namespace status = platform::printer_status;
    if ((answer & status::OutOfPaper) && (answer & status::IoError))
        control::raise_error(control::error::OutOfPaper);
    if (answer & status::IoError) control::raise_error(control::error::DeviceFault);
    if (answer & status::TimeOut) control::raise_error(control::error::DeviceTimeout);
}

} // namespace channels
