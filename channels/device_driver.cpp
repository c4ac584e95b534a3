#include "channels/device_driver.h"

#include "channels/channel_name.h"
#include "control/failure.h"
#include "platform/pc/printer.h"

#include <cassert>

namespace channels {

void refuse_operation() {
    control::raise_error(control::error::kIllegalFunctionCall);
}

int printer_number(std::int8_t device_code) {
    assert(device_code <= device_code::kLpt1 && device_code >= device_code::kLastPrinter &&
           "a printer's device code");
    return device_code::kLpt1 - device_code + 1;
}

void check_printer_status(std::uint8_t answer) {
    namespace status = platform::printer_status;
    if ((answer & status::kOutOfPaper) && (answer & status::kIoError))
        control::raise_error(control::error::kOutOfPaper);
    if (answer & status::kIoError) control::raise_error(control::error::kDeviceFault);
    if (answer & status::kTimeOut) control::raise_error(control::error::kDeviceTimeout);
}

} // namespace channels
