// Lines for standard error once the terminal is handed back: what went wrong on the host that the
// quiet end of the job cannot show, such as an output left beside its target or a printer's complaint.
#pragma once

#include <string>
#include <string_view>

namespace platform {

void add_host_report(const std::string& text);
// Text as a line on standard error may hold it: bytes outside printable ASCII (control characters,
// the machine's own characters) and the backslash as octal escapes, so that no name or value can
// move the cursor or change the terminal's settings.
std::string shown_on_error_stream(std::string_view text);
// Writes every report, each ended by a line feed, to standard error and forgets them; a failure's
// cause that no report took is written last, as a line of its own.
void write_host_reports();

// What the host knows of why the job is about to fail (a printer program that cannot be started,
// what one said before it failed): taken into the line that tells the failure, or written alone.
// A later cause replaces an earlier one.
void set_failure_cause(const std::string& text);
// The cause set and not yet taken, empty when none; it is taken only once.
std::string take_failure_cause();

} // namespace platform
