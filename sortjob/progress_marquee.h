// The progress marquee: redraws the working text on row 1 with character P in attribute 15 and the
// others in attribute 7, then moves P on through 2..15. Rows and columns count from 1.
#pragma once

#include "sortjob/job.h"

namespace sortjob {

void show_marquee(Job& job);
// The same step, never by the direct road that show_marquee takes where the state allows it; both
// end in the same state, which the tests hold them to.
void show_marquee_in_full(Job& job);
// The marquee as the job calls it: a subroutine at line 310, called from the given line.
void step_marquee(Job& job);
// The same, except that a step by the direct road leaves its row, and where the area allows it its
// passes, for settle_marquee: the sort's steps come faster than anyone looks, and only the last row
// of a run of them is ever seen. Whatever reads the screen or the string area, and a step that takes
// the general road, settles the marquee first.
void step_marquee_deferred(Job& job);
// Makes what the last direct steps left: their waiting passes, then the row of the last. The screen
// and the string area then hold what making each step's effects at once would have left.
void settle_marquee(Job& job);
// The step by the general road alone: every statement of the subroutine, show_marquee_in_full within.
void step_marquee_in_full(Job& job);

} // namespace sortjob
