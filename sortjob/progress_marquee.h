// The progress marquee: redraws the working text on row 1 with character P in attribute 15 and the
// others in attribute 7, then moves P on through 2..15. Rows and columns count from 1.
#pragma once

#include "machine/machine_hooks.h"
#include "sortjob/job.h"

namespace sortjob {

void show_marquee(Job& job);
// The same step, never by the direct road that show_marquee takes where the state allows it; both
// end in the same state, which the tests hold them to.
void show_marquee_in_full(Job& job);
// The marquee as the job calls it: a subroutine at line 310, called from the given line.
void step_marquee(Job& job);
// The sort's steps, which come faster than anyone looks, so that only the last row of a run of them
// is ever seen: where the string area can pass them without a failure, a step by the direct road
// opens a run that the following steps join (inside a WaitingSteps scope), and their effects wait for
// settle_marquee.
// Inline, for a step that joins the open run costs no more than a test at every partition exchange.
inline bool join_marquee_run(Job& job);
// The sort's call of the marquee at the given line: the call's statement, the step and the statement
// after it, where the exchange follows. Mostly the step joins its run: then nothing runs between the
// call's statement and the exchange's, so one poll that finds nothing stands for both, and only the
// last position stays. Inline, for the sort makes it at every partition exchange.
inline void step_marquee_from(Job& job, std::uint16_t line);
// The step as step_marquee takes it, but for the settling after it: waiting effects are made, then
// the step taken on the road that choose_road finds for it, opening a run where it can. A paced
// step is shown and waits for its moment.
void step_marquee_anew(Job& job);
// Makes what the waiting steps left: their passes, their P, and the row of the last. The screen,
// the string area and the job then hold what making each step's effects at once would have left.
void settle_marquee(Job& job);
// The step by the general road alone: every statement of the subroutine, show_marquee_in_full within.
void step_marquee_in_full(Job& job);

// The scope in which the sort's steps may wait: while it lives, a step by the direct road may open a
// run that the following steps join, and when it ends, however the sort ends (a failure, a break or a
// request to end unwinds through it), it settles them, so that whatever comes after finds them made.
// While steps wait, debug builds refuse any use of the screen, the string area or P.
class WaitingSteps {
  public:
    explicit WaitingSteps(Job& job) : job_(job) { job.marquee_run.scoped = true; }
    ~WaitingSteps() {
        settle_marquee(job_);
        job_.marquee_run.scoped = false;
    }
    WaitingSteps(const WaitingSteps&) = delete;
    WaitingSteps& operator=(const WaitingSteps&) = delete;

  private:
    Job& job_;
};

// True where the step joins the open run, which has room for it, and no poll would take anything;
// false, with nothing changed, where the step must be taken anew.
inline bool join_marquee_run(Job& job) {
    MarqueeRun& run = job.marquee_run;
    if (run.room == 0 || !machine::nothing_to_poll(job.sys)) [[unlikely]]
        return false;
    --run.room;
    ++run.steps;
    return true;
}

inline void step_marquee_from(Job& job, std::uint16_t line) {
    if (join_marquee_run(job)) [[likely]] {
        job.sys.position = control::statement_at(line, 2);
        return;
    }
    machine::statement(job.sys, line, 1);
    step_marquee_anew(job);
    machine::statement(job.sys, line, 2);
}

} // namespace sortjob
