#include "machine/program_end.h"

#include "machine/machine_hooks.h"
#include "platform/pc/error_line.h"
#include "platform/pc/signals.h"
#include "values/short_roads.h"

#include <string>
#include <vector>

namespace machine {
namespace {

// A closing that keeps failing while the program ends is tried at most this often.
constexpr int kCloseAttempts = 3;

void show(System& sys, const std::string& text) {
    for (char c : text)
        sys.screen.device_write(static_cast<std::uint8_t>(c));
}

// The failure that ends the program, told off the screen: its message, the name the job last opened
// (the file or device the failure concerns), and what the host knows of its cause.
void tell_failure(System& sys, control::ErrorCode code) {
    if (!sys.tell_failure) return;
    std::string line = std::string("talven-sort: ") + control::error_message(code);
    const std::vector<std::uint8_t>& name = sys.channels.opened_name();
    if (!name.empty())
        line += " (" +
                platform::shown_on_error_stream(
                    std::string_view(reinterpret_cast<const char*>(name.data()), name.size())) +
                ")";
    const std::string cause = platform::take_failure_cause();
    if (!cause.empty()) line += ": " + cause;
    sys.tell_failure(line, !cause.empty());
}

// The failure a way of ending stands for: the one shown on the screen, or the one the trap took
// before the job ended through its trap (status 1); 0 for the normal end and the break key.
control::ErrorCode failure_of_end(const System& sys, control::EndKind kind) {
    if (kind == control::EndKind::Failure) return sys.reported_failure;
    if (kind == control::EndKind::Normal && sys.errors.handling != 0)
        return static_cast<control::ErrorCode>(sys.errors.last_code);
    return 0;
}

[[noreturn]] void stop_internally(System& sys, const control::InternalStop& stop, bool leading_line_end) {
    sys.screen.select_screen_output();
    if (leading_line_end) sys.screen.new_line();
    show(sys, stop.message);
    sys.screen.new_line();
    leave_program(sys, control::EndKind::InternalStop);
}

// Closes every channel at an end; a failure while closing is taken like any other failure, and after
// the last attempt the program gives up with the output abandoned.
void close_at_end(System& sys) {
    try {
        sys.channels.close_all_channels();
    } catch (const control::Failure& failure) {
        if (++sys.failed_closes >= kCloseAttempts) leave_program(sys, control::EndKind::Failure);
        dispatch_failure(sys, failure.code);
    }
}

// The break key pressed again while an earlier one was still pending, wherever the job stands: the
// program ends as the break key ends it at a prompt.
[[noreturn]] void end_by_break_again(System& sys) {
    platform::clear_termination();
    platform::clear_break();
    sys.screen.show_break_message();
    throw control::BreakKey{};
}

// The short road of leave_program, which throws the ProgramEnd to main: once the end is all done
// (outputs committed or abandoned, the failure told, the machine handed back), the host ends the
// program right here with its status, as main does with the ProgramEnd. The frames the exception would
// unwind hold nothing left to do, and unwinding them is the most a short run spends on its end. Returns
// only where the road is not taken; the road is counted before the host ends the program, so only a
// host of a test sees its count grow.
void end_at_once(System& sys, int status) {
    if (!values::short_roads::enabled() || !sys.end_at_once) return;
    values::short_roads::note(values::short_roads::Road::EndAtOnce);
    sys.end_at_once(status);
}

// A request to end from outside the job: the unfinished output is thrown away, the machine handed
// back, and the host ends the program as the request asks.
[[noreturn]] void end_by_termination(System& sys, platform::Ending ending) {
    if (ending == platform::Ending::BreakAgain) end_by_break_again(sys);
    sys.services.disk.abandon_outputs();
    sys.services.printers.abandon();
    if (sys.hand_back) sys.hand_back();
    throw control::ProgramEnd{control::EndKind::Failure, exit_status_for(sys, control::EndKind::Failure),
                              ending};
}

// Where a request to end is pending, the end under way gives way to the one it asks for.
void end_if_requested(System& sys) {
    if (const platform::Ending ending = platform::termination_requested(); ending != platform::Ending::None)
        end_by_termination(sys, ending);
}

} // namespace

void set_error_trap(System& sys, control::CodePosition line, std::function<void()> handler) {
    sys.errors.trap_line = line;
    sys.trap_handler = std::move(handler);
}

// Each way of ending runs guarded in its turn, so that whatever it raises itself (a failure while
// closing, a corrupt string area found while releasing temporaries, a request to end) is taken the
// same way.
void run_guarded(System& sys, const std::function<void()>& job) {
    try {
        job();
        implicit_end(sys);
    } catch (const control::Failure& failure) {
        const control::ErrorCode code = failure.code;
        run_guarded(sys, [&sys, code] { dispatch_failure(sys, code); });
    } catch (const control::BreakKey&) {
        run_guarded(sys, [&sys] {
            sys.screen.new_line();
            close_at_end(sys);
            leave_program(sys, control::EndKind::Failure);
        });
    } catch (const control::InternalStop& stop) {
        const std::string message = stop.message;
        run_guarded(sys, [&sys, message] { stop_internally(sys, control::InternalStop{message}, true); });
    } catch (const control::Termination& termination) {
        const platform::Ending ending = termination.ending;
        run_guarded(sys, [&sys, ending] { end_by_termination(sys, ending); });
    }
}

void dispatch_failure(System& sys, control::ErrorCode code) {
    // A host call that a request to end cut short fails; the program ends as asked instead.
    take_termination_request();
    sys.strings.release_all_temporaries();
    if (sys.errors.handling != 0 || sys.errors.trap_line == 0) report_failure(sys, code);
    sys.errors.last_code = code;
    sys.errors.failing_position = sys.position;
    sys.errors.failing_line = sys.lines.find_line(sys.position);
    sys.errors.handling = 1;
    if (code == control::error::kOutOfMemory) {
        sys.pending_returns.clear();
        sys.errors.subroutine_depth = 0;
        sys.stack_pointer = sys.base_level;
        sys.errors.level_mark = sys.base_level;
    }
    sys.stack_pointer = sys.errors.level_mark;
    sys.position = sys.errors.trap_line;
    run_guarded(sys, sys.trap_handler);
}

void report_failure(System& sys, control::ErrorCode code) {
    sys.reported_failure = code;
    sys.screen.select_screen_output();
    sys.screen.new_line();
    show(sys, control::error_message(code));
    show(sys, " in line ");
    const std::uint16_t line = sys.lines.find_line(sys.position);
    if (line == 0) stop_internally(sys, control::InternalStop{"Internal Error - No Line Number"}, false);
    show(sys, std::to_string(line));
    sys.screen.new_line();
    sys.screen.new_line();
    close_at_end(sys);
    leave_program(sys, control::EndKind::Failure);
}

void end_program(System& sys) {
    sys.screen.select_screen_output();
    sys.screen.new_line();
    close_at_end(sys);
    leave_program(sys, control::EndKind::Normal);
}

void implicit_end(System& sys) {
    if (sys.errors.handling != 0) {
        sys.position = static_cast<control::CodePosition>(control::line_start(sys.lines.last_line()) + 1);
        report_failure(sys, control::error::kNoResume);
    }
    end_program(sys);
}

int exit_status_for(const System& sys, control::EndKind kind) {
    switch (kind) {
    case control::EndKind::Normal:
        return sys.errors.handling != 0 ? 1 : 0;
    case control::EndKind::Failure:
        return 3;
    case control::EndKind::InternalStop:
        return 4;
    }
    return 3;
}

void leave_program(System& sys, control::EndKind kind) {
    int status = exit_status_for(sys, kind);
    sys.screen.end(kind == control::EndKind::Normal);
    sys.services.low.end_kind = static_cast<std::uint8_t>(kind);
    // A result whose screen text was lost is no success: the output is abandoned. A reader that has
    // gone, or a request to end that interrupted the writing, ends the program as asked.
    if (sys.write_final_screen && !sys.write_final_screen()) {
        end_if_requested(sys);
        if (status == 0) status = 1;
    }
    if (status == 0) {
        // From here on a request to end cannot end the program halfway: either it came in time and
        // the output is abandoned, or the output is committed and the end stays normal.
        if (sys.hold_endings) sys.hold_endings();
        end_if_requested(sys);
        // An output that could not be put in place is no success: its result is kept and reported.
        if (!sys.services.disk.commit_outputs()) status = 1;
    } else {
        sys.services.disk.abandon_outputs();
    }
    if (const control::ErrorCode failed = failure_of_end(sys, kind); failed != 0) tell_failure(sys, failed);
    remove_machine_hooks(sys);
    end_at_once(sys, status);
    throw control::ProgramEnd{kind, status};
}

void call_subroutine(System& sys, control::CodePosition target) {
    if (sys.stack_pointer - 2 < sys.reserve_mark) control::raise_error(control::error::kOutOfMemory);
    sys.pending_returns.push_back(sys.position);
    sys.stack_pointer -= 2;
    ++sys.errors.subroutine_depth;
    sys.errors.level_mark = sys.stack_pointer;
    sys.position = target;
}

void return_from_subroutine(System& sys) {
    --sys.errors.subroutine_depth;
    if (sys.errors.subroutine_depth < 0) control::raise_error(control::error::kReturnWithoutGosub);
    sys.position = sys.pending_returns.back();
    sys.pending_returns.pop_back();
    sys.stack_pointer += 2;
    sys.errors.level_mark = sys.stack_pointer;
}

} // namespace machine
