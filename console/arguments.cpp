/*
 * Converts the plain integer to control::ErrorCode, so arguments.h needs no control header.
 */
#include "console/arguments.h"

#include "control/failure.h"

namespace console {

void refuse_arguments(int code) {
    control::raise_error(static_cast<control::ErrorCode>(code));
}

} // namespace console
