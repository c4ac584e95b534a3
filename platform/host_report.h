// Lines for standard error once the terminal is handed back: what went wrong on the host that the
// quiet end of the job cannot show, such as an output left beside its target or a printer's complaint.
#pragma once

#include "platform/error_line.h"

#include <string>

namespace platform {

void add_host_report(const std::string& text);
// Writes every report, each ended by a line feed, to standard error and forgets them; a failure's
// cause that no report took (error_line.h) is written last, as a line of its own.
void write_host_reports();

} // namespace platform
