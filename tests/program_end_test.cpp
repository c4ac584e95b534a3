// The failure routes and the ends of the program: find_line, the subroutine stack's reserve, the
// report of an untrapped failure, the trap's quiet end, the internal stop, the bounded closing and the
// exit status of each end, and the end taken at once by the host, which leaves everything as the end
// that unwinds to main.
#include "platform/host/host_report.h"
#include "platform/pc/signals.h"
#include "sortjob/job.h"
#include "tests/models/fake_system.h"
#include "tests/support/short_roads_switch.h"
#include "tests/support/values_support.h"
#include "values/short_roads.h"
#include "values/text.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using control::EndKind;
using control::line_start;
using control::statement_at;
using test_support::FakeSystem;

// The machine started and an output opened on channel 1 at the job's first statement, as the job
// opens its result before writing it.
void start_with_an_output(machine::System& sys, const char* name) {
    machine::start_system(sys);
    const auto text = test_support::make_text(sys.strings, name);
    machine::statement(sys, 90, 1);
    sys.channels.open_channel(1, text, 1);
}

TEST(ProgramEnd, FindLineTakesTheGreatestStartStrictlyBelow) {
    const control::LineTable lines = sortjob::job_line_table();
    struct Case {
        control::CodePosition position;
        std::uint16_t line;
    };
    // Inside the marquee; in line 170 after the marquee returned; a position equal to line 70's start
    // (just after line 10's last call); the first line's own start; before everything.
    const Case cases[] = {{statement_at(310, 4), 310}, {statement_at(170, 2), 170},
                          {line_start(70), 10},        {statement_at(10, 1), 10},
                          {line_start(10), 0},         {0, 0},
                          {statement_at(300, 1), 300}, {60000, 310}};
    for (const Case& c : cases)
        EXPECT_EQ(lines.find_line(c.position), c.line) << c.position;

    const control::LineTable same_start({{100, 1}, {100, 2}, {50, 3}});
    EXPECT_EQ(same_start.find_line(101), 2);
    EXPECT_EQ(same_start.find_line(100), 3);
}

TEST(ProgramEnd, TheHundredAndNinetyFirstPendingCallIsOutOfMemory) {
    FakeSystem f;
    machine::start_system(f.sys);
    machine::begin_job(f.sys);
    for (int i = 0; i < 190; ++i)
        machine::call_subroutine(f.sys, line_start(310));
    EXPECT_EQ(f.sys.errors.subroutine_depth, 190);
    try {
        machine::call_subroutine(f.sys, line_start(310));
        FAIL() << "the 191st call was taken";
    } catch (const control::Failure& failure) {
        EXPECT_EQ(failure.code, control::error::kOutOfMemory);
    }
    EXPECT_EQ(f.sys.errors.subroutine_depth, 190);
}

TEST(ProgramEnd, ReturnWithoutCallRaisesThreeAndStaysNegative) {
    FakeSystem f;
    machine::start_system(f.sys);
    for (int expected : {-1, -2}) {
        try {
            machine::return_from_subroutine(f.sys);
            FAIL() << "a return with none pending was taken";
        } catch (const control::Failure& failure) {
            EXPECT_EQ(failure.code, control::error::kReturnWithoutGosub);
        }
        EXPECT_EQ(f.sys.errors.subroutine_depth, expected);
    }
}

TEST(ProgramEnd, UntrappedFailureShowsItsMessageAndLine) {
    FakeSystem f;
    // run gives back the end that the body's failure led to, so the checks below see the state
    // after the report has been written.
    const auto end = f.run([&] {
        machine::start_system(f.sys);
        f.sys.screen.set_cursor({5, 1});
        machine::statement(f.sys, 10, 3);
        f.sys.screen.set_cursor({0});
    });
    EXPECT_EQ(end.kind, EndKind::Failure);
    EXPECT_EQ(end.exit_status, 3);
    // row_text counts rows from 0 and the cursor from 1: a line end moves the cursor from row 5 to
    // row 6, which is row_text(5). The message has 32 characters, and 48 blanks fill the row to
    // 80.
    EXPECT_EQ(f.fake.row_text(5), "Illegal function call in line 10" + std::string(48, ' '));
    EXPECT_EQ(f.fake.row_text(6), std::string(80, ' '));
    // The report leaves the cursor two rows below its message, at the start of row 8.
    EXPECT_EQ(f.sys.screen.row(), 8);
    EXPECT_EQ(f.sys.screen.column(), 1);
    EXPECT_EQ(f.fake.low.end_kind, 3);
    // The machine is handed back exactly once, whichever way the program ends.
    EXPECT_EQ(f.handed_back, 1);
}

TEST(ProgramEnd, CodeOutsideTheTableIsUnprintable) {
    // Code 12 has no message of its own and gets the general text, while 72, a much higher code,
    // has one; the table has gaps.
    EXPECT_STREQ(control::error_message(12), "Unprintable error");
    EXPECT_STREQ(control::error_message(72), "Disk Media Error");
    FakeSystem f;
    f.run([&] {
        machine::start_system(f.sys);
        machine::statement(f.sys, 90, 1);
        control::raise_error(12);
    });
    EXPECT_NE(f.fake.screen_text().find("Unprintable error in line 90"), std::string::npos);
}

TEST(ProgramEnd, TrappedFailureEndsQuietlyWithStatusOne) {
    FakeSystem f;
    const auto end = f.run([&] {
        machine::start_system(f.sys);
        machine::set_error_trap(f.sys, line_start(300), [&] {
            machine::statement(f.sys, 300, 1);
            machine::end_program(f.sys);
        });
        f.sys.screen.set_cursor({5, 1});
        machine::statement(f.sys, 70, 4);
        control::raise_error(control::error::kFileNotFound);
    });
    EXPECT_EQ(end.kind, EndKind::Normal);
    EXPECT_EQ(end.exit_status, 1);
    EXPECT_EQ(f.sys.errors.last_code, control::error::kFileNotFound);
    EXPECT_EQ(f.sys.errors.failing_line, 70);
    EXPECT_EQ(f.fake.screen_text(), std::string(24, '\n')); // all 25 rows blank
    EXPECT_EQ(f.sys.screen.row(), 6);
    EXPECT_EQ(f.fake.low.end_kind, 0);
}

TEST(ProgramEnd, FailureInsideTheHandlerIsReportedWithTheHandlersLine) {
    FakeSystem f;
    const auto end = f.run([&] {
        machine::start_system(f.sys);
        machine::set_error_trap(f.sys, line_start(300), [&] {
            machine::statement(f.sys, 300, 1);
            control::raise_error(control::error::kDiskFull);
        });
        machine::statement(f.sys, 290, 3);
        control::raise_error(control::error::kDiskFull);
    });
    EXPECT_EQ(end.exit_status, 3);
    EXPECT_NE(f.fake.screen_text().find("Disk full in line 300"), std::string::npos);
}

TEST(ProgramEnd, InternalStopShowsItsTextAndEndsWithKindFour) {
    FakeSystem f;
    const auto end = f.run([&] {
        machine::start_system(f.sys);
        machine::statement(f.sys, 10, 1);
        f.sys.screen.set_cursor({3, 1});
        // An internal stop is thrown as its own type and not through raise_error. It carries its
        // whole text, so no line number is added, and its status is 4 where an untrapped failure
        // gives 3.
        throw control::InternalStop{"Internal Error - String Space Corrupt"};
    });
    EXPECT_EQ(end.kind, EndKind::InternalStop);
    EXPECT_EQ(end.exit_status, 4);
    EXPECT_EQ(f.fake.row_text(3).substr(0, 37), "Internal Error - String Space Corrupt");
    EXPECT_EQ(f.fake.low.end_kind, 4);
}

TEST(ProgramEnd, ACorruptAreaFoundWhileTakingAFailureStopsTheProgram) {
    FakeSystem f;
    const auto end = f.run([&] {
        machine::start_system(f.sys);
        const auto temporary = test_support::make_text(f.sys.strings, "piece");
        // The block's header no longer names its descriptor.
        f.sys.data.set_word(static_cast<values::Offset>(f.sys.strings.reference(temporary) - 2), 0x0902);
        machine::statement(f.sys, 310, 3);
        control::raise_error(control::error::kOutOfStringSpace);
    });
    EXPECT_EQ(end.exit_status, 4);
    EXPECT_NE(f.fake.screen_text().find("Internal Error - String Space Corrupt"), std::string::npos);
}

TEST(ProgramEnd, FailureBeforeTheFirstLineHasNoLineNumber) {
    FakeSystem f;
    const auto end = f.run([&] {
        machine::start_system(f.sys);
        control::raise_error(control::error::kIllegalFunctionCall);
    });
    EXPECT_EQ(end.exit_status, 4);
    EXPECT_NE(f.fake.screen_text().find("Illegal function call in line Internal Error - No Line Number"),
              std::string::npos);
}

TEST(ProgramEnd, ImplicitEndWhileHandlingSaysNoResume) {
    FakeSystem f;
    const auto end = f.run([&] {
        machine::start_system(f.sys);
        machine::set_error_trap(f.sys, line_start(300), [] {});
        machine::statement(f.sys, 70, 1);
        control::raise_error(control::error::kFileNotFound);
    });
    EXPECT_EQ(end.exit_status, 3);
    EXPECT_NE(f.fake.screen_text().find("No RESUME in line 310"), std::string::npos);
}

// A disk whose every record write meets a critical error, so closing an output file keeps failing.
class FailingDisk : public platform::NoDisk {
  public:
    std::uint8_t create_file(platform::FileControlBlock&) override { return platform::disk_result::kOk; }
    std::uint8_t random_write(platform::FileControlBlock&) override {
        ++writes;
        if (handler_) handler_(platform::critical_error::kMediaError);
        return platform::disk_result::kWriteFault;
    }
    void set_critical_error_handler(platform::CriticalErrorHandler handler) override {
        handler_ = std::move(handler);
    }
    void abandon_outputs() override { ++abandoned; }
    int writes = 0;
    int abandoned = 0;

  private:
    platform::CriticalErrorHandler handler_;
};

TEST(ProgramEnd, ClosingThatKeepsFailingIsGivenUpAfterThreeAttempts) {
    FailingDisk disk;
    platform::FakePlatform fake(2, &disk);
    int handed_back = 0;
    // The system is put together by hand here so that it runs on the failing disk; the line table
    // has to be set as well, since the report looks up its line there.
    machine::System sys(fake.services, [&] { ++handed_back; });
    sys.lines = sortjob::job_line_table();
    // run_guarded leaves by throwing the end. The empty value is there so that the checks still
    // have something to compare if nothing is thrown.
    control::ProgramEnd end{};
    try {
        machine::run_guarded(sys, [&] {
            start_with_an_output(sys, "OUT");
            machine::statement(sys, 290, 10);
            machine::end_program(sys);
        });
    } catch (const control::ProgramEnd& e) {
        end = e;
    }
    EXPECT_EQ(end.kind, EndKind::Failure);
    EXPECT_EQ(end.exit_status, 3);
    // Closing is itself part of ending, so a failure in it leads to another end and another
    // closing. The limit of three attempts, one write each, is what stops that circle.
    EXPECT_EQ(disk.writes, 3);
    EXPECT_GE(disk.abandoned, 1);
    EXPECT_EQ(handed_back, 1);
}

TEST(ProgramEnd, ASignalThatComesAfterTheLastStatementStillAbandonsTheOutput) {
    FakeSystem f;
    int held = 0;
    f.sys.hold_endings = [&] { ++held; };
    const auto end = f.run([&] {
        start_with_an_output(f.sys, "OUT.TXT");
        machine::statement(f.sys, 290, 10);
        platform::request_termination(platform::Ending::HangUp);
        machine::end_program(f.sys);
    });
    platform::clear_termination();
    EXPECT_EQ(held, 1);
    EXPECT_EQ(end.ending, platform::Ending::HangUp);
    EXPECT_EQ(f.dir.names(), std::vector<std::string>{});
}

TEST(ProgramEnd, TerminationSignalEndsAtTheNextStatement) {
    FakeSystem f;
    const auto end = f.run([&] {
        machine::start_system(f.sys);
        platform::request_termination(platform::Ending::Terminate);
        machine::statement(f.sys, 10, 1);
        ADD_FAILURE() << "the statement ran after the signal";
    });
    platform::clear_termination();
    EXPECT_EQ(end.ending, platform::Ending::Terminate);
    EXPECT_EQ(f.handed_back, 1);
}

// The screen's text held back to the end is written before the output is committed: a normal end
// whose text is lost is a failure with the output abandoned; one whose writing met a termination
// (the reader gone: SIGPIPE) ends by it; an end that is already a failure keeps its status.
TEST(ProgramEnd, LostScreenTextAbandonsTheOutput) {
    struct Case {
        bool written;
        platform::Ending requested;
        bool by_break;
        int exit_status;
        platform::Ending ending;
        bool committed;
    };
    using platform::Ending;
    const Case cases[] = {
        {true, Ending::None, false, 0, Ending::None, true},
        {false, Ending::None, false, 1, Ending::None, false},
        {false, Ending::ReaderGone, false, 3, Ending::ReaderGone, false},
        {false, Ending::None, true, 3, Ending::None, false},
        {false, Ending::Terminate, true, 3, Ending::Terminate, false},
    };
    for (const Case& c : cases) {
        FakeSystem f;
        int asked = 0;
        f.sys.write_final_screen = [&] {
            ++asked;
            // Before anything is committed: no OUT.TXT yet, and its temporary has no name.
            EXPECT_EQ(f.dir.names(), std::vector<std::string>{});
            if (c.requested != Ending::None) platform::request_termination(c.requested);
            return c.written;
        };
        const auto end = f.run([&] {
            start_with_an_output(f.sys, "OUT.TXT");
            machine::statement(f.sys, 290, 10);
            if (c.by_break) throw control::BreakKey{};
            machine::end_program(f.sys);
        });
        platform::clear_termination();
        SCOPED_TRACE(testing::Message() << "written " << c.written << ", request "
                                        << static_cast<int>(c.requested) << ", break " << c.by_break);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(end.exit_status, c.exit_status);
        EXPECT_EQ(end.ending, c.ending);
        EXPECT_EQ(f.dir.names(),
                  c.committed ? std::vector<std::string>{"OUT.TXT"} : std::vector<std::string>{});
        EXPECT_EQ(f.handed_back, 1);
    }
}

// A disk that cannot put its outputs in place at the end (the result is kept and reported there).
class UnplaceableDisk : public platform::NoDisk {
  public:
    // Refuses without throwing, so the end learns of the trouble from the result alone.
    bool commit_outputs() override {
        ++commits;
        return false;
    }
    int commits = 0;
};

// No output is opened, but the commit is asked for all the same. Its refusal changes the status to
// 1 and leaves the kind Normal, as no failure was raised.
TEST(ProgramEnd, AnOutputThatCannotBePutInPlaceMakesTheNormalEndStatusOne) {
    UnplaceableDisk disk;
    platform::FakePlatform fake(2, &disk);
    machine::System sys(fake.services, [] {});
    sys.lines = sortjob::job_line_table();
    control::ProgramEnd end{};
    try {
        machine::run_guarded(sys, [&] {
            machine::start_system(sys);
            machine::statement(sys, 290, 10);
            machine::end_program(sys);
        });
    } catch (const control::ProgramEnd& e) {
        end = e;
    }
    EXPECT_EQ(disk.commits, 1);
    EXPECT_EQ(end.kind, EndKind::Normal);
    EXPECT_EQ(end.exit_status, 1);
}

// A host call that a termination signal cut short fails; whether the trap is set or not, the
// program then ends by the signal, not through the failure's own end.
TEST(ProgramEnd, AFailureWhileATerminationIsPendingEndsByTheSignal) {
    for (const bool trapped : {false, true}) {
        SCOPED_TRACE(trapped ? "trapped" : "untrapped");
        FakeSystem f;
        const auto end = f.run([&] {
            machine::start_system(f.sys);
            if (trapped)
                machine::set_error_trap(f.sys, line_start(300), [&] { machine::end_program(f.sys); });
            machine::statement(f.sys, 70, 4);
            platform::request_termination(platform::Ending::Terminate);
            control::raise_error(control::error::kDeviceFault);
        });
        platform::clear_termination();
        EXPECT_EQ(end.ending, platform::Ending::Terminate);
        EXPECT_EQ(f.fake.screen_text().find("Device Fault"), std::string::npos) << f.fake.screen_text();
        EXPECT_EQ(f.handed_back, 1);
    }
}

// The break key again while one is pending, wherever the job stands (here with an output open, before
// or after its last statement): a line end and "*Break*", the output abandoned, status 3.
TEST(ProgramEnd, BreakAgainEndsLikeTheBreakKeyAndAbandonsTheOutput) {
    for (const bool after_the_last_statement : {false, true}) {
        FakeSystem f;
        f.dir.write("OUT.TXT", "old contents");
        const auto end = f.run([&] {
            start_with_an_output(f.sys, "OUT.TXT");
            f.sys.screen.move_cursor(12, 1);
            platform::raise_break();
            platform::press_break_key();
            if (after_the_last_statement) machine::end_program(f.sys);
            machine::statement(f.sys, 100, 1);
            ADD_FAILURE() << "the statement ran after the second break";
        });
        EXPECT_EQ(platform::termination_requested(), platform::Ending::None);
        EXPECT_FALSE(platform::break_raised());
        platform::clear_termination();
        platform::clear_break();
        EXPECT_EQ(end.kind, EndKind::Failure) << after_the_last_statement;
        EXPECT_EQ(end.exit_status, 3);
        EXPECT_EQ(end.ending, platform::Ending::None);
        EXPECT_EQ(f.dir.read("OUT.TXT"), "old contents");
        EXPECT_EQ(f.dir.names(), std::vector<std::string>{"OUT.TXT"});
        // Video memory counts rows from 0; the normal end writes its line end first.
        const int break_row = after_the_last_statement ? 14 : 13;
        EXPECT_EQ(f.fake.row_text(break_row - 1).substr(0, 7), "*Break*") << after_the_last_statement;
    }
}

// The line a failed end tells off the screen: the failure the trap took, or the one shown after the
// trap's own failure, with the name opened last and a cause the host knows; the normal end and the
// break key tell none.
TEST(ProgramEnd, AFailedEndTellsOneLineWithTheNameOpenedLast) {
    struct Told {
        std::string line;
        bool has_cause;
    };
    const auto trapped_then = [](FakeSystem& f, bool fail_again) {
        machine::set_error_trap(f.sys, line_start(300), [&f, fail_again] {
            machine::statement(f.sys, 300, 1);
            if (fail_again) control::raise_error(control::error::kDiskFull);
            machine::end_program(f.sys);
        });
    };
    const struct {
        const char* what;
        std::function<void(FakeSystem&)> body;
        std::vector<Told> told;
    } cases[] = {
        {"trapped, opening the input",
         [&](FakeSystem& f) {
             machine::start_system(f.sys);
             trapped_then(f, false);
             machine::statement(f.sys, 70, 1);
             f.sys.channels.open_channel(1, test_support::make_text(f.sys.strings, "NOPE.TXT"), 0);
         },
         {{"talven-sort: File not found (NOPE.TXT)", false}}},
        {"the trap fails too",
         [&](FakeSystem& f) {
             start_with_an_output(f.sys, "OUT.TXT");
             trapped_then(f, true);
             control::raise_error(control::error::kDiskFull);
         },
         {{"talven-sort: Disk full (OUT.TXT)", false}}},
        {"untrapped, nothing opened",
         [&](FakeSystem& f) {
             machine::start_system(f.sys);
             machine::statement(f.sys, 10, 3);
             control::raise_error(control::error::kIllegalFunctionCall);
         },
         {{"talven-sort: Illegal function call", false}}},
        {"a cause the host knows",
         [&](FakeSystem& f) {
             start_with_an_output(f.sys, "LPT1:");
             trapped_then(f, false);
             platform::set_failure_cause("the printer program lp cannot be started");
             control::raise_error(control::error::kDeviceFault);
         },
         {{"talven-sort: Device Fault (LPT1:): the printer program lp cannot be started", true}}},
        {"the normal end",
         [&](FakeSystem& f) {
             start_with_an_output(f.sys, "OUT.TXT");
             machine::end_program(f.sys);
         },
         {}},
        {"the break key",
         [&](FakeSystem& f) {
             start_with_an_output(f.sys, "OUT.TXT");
             throw control::BreakKey{};
         },
         {}},
    };
    // A cause that an earlier test in this process left untaken is no cause of these failures.
    platform::take_failure_cause();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem f;
        std::vector<Told> told;
        f.sys.tell_failure = [&told](const std::string& line, bool has_cause) {
            told.push_back({line, has_cause});
        };
        f.run([&] { c.body(f); });
        ASSERT_EQ(told.size(), c.told.size());
        for (std::size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].line, c.told[i].line);
            EXPECT_EQ(told[i].has_cause, c.told[i].has_cause);
        }
        EXPECT_EQ(platform::take_failure_cause(), "") << "the cause was taken into the line";
    }
}

// How a program ended, as far as the host and the user can tell.
struct Ended {
    int exit_status = -1;
    bool at_once = false; // through the host's end_at_once, not a ProgramEnd
    int handed_back = 0;
    std::uint8_t end_kind = 0;
    std::string screen;
    std::string output; // OUT.TXT, "-" when there is none
    std::vector<std::string> told;
    bool operator==(const Ended&) const = default;
};

// Thrown by the test's end_at_once, which must not return, as the host's ends the process.
struct EndedAtOnce {
    int exit_status;
};

Ended ended(const std::function<void(FakeSystem&)>& body, bool end_at_once) {
    FakeSystem f;
    f.dir.write("OUT.TXT", "old bytes\r\n");
    Ended e;
    f.sys.tell_failure = [&e](const std::string& line, bool) { e.told.push_back(line); };
    if (end_at_once) f.sys.end_at_once = [](int exit_status) { throw EndedAtOnce{exit_status}; };
    try {
        e.exit_status = f.run([&] { body(f); }).exit_status;
    } catch (const EndedAtOnce& at_once) {
        e.exit_status = at_once.exit_status;
        e.at_once = true;
    }
    e.handed_back = f.handed_back;
    e.end_kind = f.fake.low.end_kind;
    e.screen = f.fake.screen_text();
    e.output = f.dir.exists("OUT.TXT") ? f.dir.read("OUT.TXT") : "-";
    return e;
}

// Every way through leave_program: the job's normal end, the trap's quiet end, an untrapped failure,
// the break key at a prompt and the internal stop.
TEST(ProgramEnd, AnEndTakenAtOnceLeavesAllAsTheEndThatUnwinds) {
    const auto job = [](const std::string& keys, bool with_input) {
        return [keys, with_input](FakeSystem& f) {
            if (with_input) f.dir.write("IN.TXT", "pear\r\nfig\r\napple\r\n\x1a");
            f.fake.keyboard.type(keys);
            machine::start_system(f.sys);
            f.job.emplace(f.sys);
            sortjob::run_job(*f.job);
        };
    };
    const struct {
        const char* what;
        std::function<void(FakeSystem&)> body;
        int exit_status;
    } kEnds[] = {
        {"the normal end", job("IN.TXT\rOUT.TXT\r", true), 0},
        {"a failure the trap takes", job("IN.TXT\rOUT.TXT\r", false), 1},
        {"the break key at the second prompt", job("IN.TXT\r", true), 3},
        {"an untrapped failure",
         [](FakeSystem& f) {
             start_with_an_output(f.sys, "OUT.TXT");
             control::raise_error(control::error::kDiskFull);
         },
         3},
        {"the internal stop",
         [](FakeSystem& f) {
             start_with_an_output(f.sys, "OUT.TXT");
             throw control::InternalStop{"Internal Error - String Space Corrupt"};
         },
         4},
    };
    platform::take_failure_cause();
    for (const auto& end : kEnds) {
        SCOPED_TRACE(end.what);
        const std::uint64_t taken = values::short_roads::taken(values::short_roads::Road::EndAtOnce);
        Ended unwound, off;
        {
            const test_support::ShortRoadsSetTo roads(false);
            unwound = ended(end.body, false);
            off = ended(end.body, true);
            EXPECT_EQ(values::short_roads::taken(values::short_roads::Road::EndAtOnce), taken)
                << "taken with the switch off";
        }
        Ended at_once;
        {
            const test_support::ShortRoadsSetTo roads(true);
            at_once = ended(end.body, true);
        }
        EXPECT_EQ(values::short_roads::taken(values::short_roads::Road::EndAtOnce), taken + 1);
        EXPECT_EQ(unwound.exit_status, end.exit_status);
        EXPECT_FALSE(unwound.at_once || off.at_once);
        EXPECT_TRUE(at_once.at_once);
        EXPECT_TRUE(off == unwound);
        at_once.at_once = false;
        EXPECT_TRUE(at_once == unwound) << "status " << at_once.exit_status << " against "
                                        << unwound.exit_status << ", output " << at_once.output;
    }
}

} // namespace
