// What a line on standard error says, apart from any host: text made safe for it, and what the host
// knows of why the job is about to fail, which the layers above take into the line that tells it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text as a line on standard error may hold it: bytes outside printable ASCII (control characters,
// the machine's own characters) and the backslash as octal escapes, so that no name or value can
// move the cursor or change the terminal's settings.
std::string shown_on_error_stream(std::string_view text);

// What the host knows of why the job is about to fail (a printer program that cannot be started,
// what one said before it failed): taken into the line that tells the failure, or written alone.
// A later cause replaces an earlier one.
void set_failure_cause(const std::string& text);
// The cause set and not yet taken, empty when none; it is taken only once.
std::string take_failure_cause();

} // namespace platform
