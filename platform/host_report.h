// Lines for standard error once the terminal is handed back: what went wrong on the host that the
// quiet end of the job cannot show, such as an output left beside its target or a printer's complaint.
#pragma once

#include <string>

namespace platform {

void add_host_report(const std::string& text);
// Writes every report, each ended by a line feed, to standard error and forgets them.
void write_host_reports();

} // namespace platform
