#include "channels/device_driver.h"

#include "channels/channel_name.h"
#include "control/failure.h"

#include <cassert>

namespace channels {

void refuse_operation() {
    control::raise_error(control::error::IllegalFunctionCall);
}

int printer_number(std::int8_t device_code) {
    assert(device_code <= device_code::Lpt1 && device_code >= device_code::Lpt3 && "a printer's device code");
    return device_code::Lpt1 - device_code + 1;
}

} // namespace channels
