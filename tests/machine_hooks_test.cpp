// Start-up and the machine hooks: the data area laid out from the memory block, everything prepared
// in its order, the critical-error call-back turned into failures, and the machine handed back.
#include "machine/machine_hooks.h"
#include "platform/pc/signals.h"
#include "tests/models/fake_system.h"
#include "tests/support/run_program.h"
#include "tests/support/values_support.h"
#include "values/text.h"

#include <gtest/gtest.h>

namespace {

using test_support::FakeSystem;

TEST(MachineHooks, AmpleMemoryGivesTheFullStringArea) {
    FakeSystem f;
    machine::start_system(f.sys);
    EXPECT_EQ(f.sys.strings.bottom(), 0xB6C0);
    EXPECT_EQ(f.sys.strings.top(), 0xFDFF);
    EXPECT_EQ(f.sys.data.word(0xB6C0), 18237);
    EXPECT_EQ(f.sys.data.word(0xFDFE), 0xFFFF);
}

TEST(MachineHooks, ASmallerMemoryBlockShrinksTheAreaAndTheJobStillRuns) {
    FakeSystem f(2, 60000);
    f.dir.write("IN.TXT", "b\r\nc\r\na\r\n\x1a");
    f.fake.keyboard.type("IN.TXT\rOUT.TXT\r");
    const auto end = f.run_job();
    EXPECT_EQ(f.sys.data.string_top(), 60000 - 513);
    EXPECT_EQ(f.sys.strings.top(), 60000 - 513 - 194); // less the disk channel's record
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(f.dir.read("OUT.TXT"), test_support::disk_file_bytes({"a", "b", "c"}));
}

TEST(MachineHooks, StartUpZeroesTheJobAndPreparesTheMachine) {
    FakeSystem f;
    f.sys.data.set_byte(0x0900, 0x55);
    f.sys.data.set_byte(0xB529, 0x55);
    f.sys.errors.trap_line = 3000;
    machine::start_system(f.sys);
    EXPECT_EQ(f.sys.data.byte(0x0900), 0);
    EXPECT_EQ(f.sys.data.byte(0xB529), 0);
    EXPECT_EQ(f.sys.errors.trap_line, 0);
    EXPECT_EQ(f.sys.strings.temporaries_alive(), 0);
    // The printers wait until they are first opened: a job that never prints never looks for them.
    EXPECT_EQ(f.fake.printers.initialised(0), 0);
    EXPECT_EQ(f.fake.printers.initialised(1), 0);
    EXPECT_TRUE(f.fake.video.cursor_hidden());
    EXPECT_EQ(f.sys.screen.row(), 1);
}

// A disk whose services meet a fault of the disk itself on every open.
class FaultyDisk : public platform::NoDisk {
  public:
    explicit FaultyDisk(std::uint8_t code) : code_(code) {}
    std::uint8_t open_file(platform::FileControlBlock&) override {
        if (handler_) handler_(code_);
        return platform::disk_result::kFailed;
    }
    void set_critical_error_handler(platform::CriticalErrorHandler handler) override {
        handler_ = std::move(handler);
    }

  private:
    std::uint8_t code_;
    platform::CriticalErrorHandler handler_;
};

TEST(MachineHooks, CriticalDiskErrorsBecomeFailures) {
    struct Case {
        std::uint8_t critical;
        control::ErrorCode code;
    };
    const Case cases[] = {{platform::critical_error::kWriteProtected, control::error::kDiskWriteProtect},
                          {platform::critical_error::kNotReady, control::error::kDiskNotReady},
                          {platform::critical_error::kMediaError, control::error::kDiskMediaError},
                          {7, control::error::kDiskMediaError}};
    for (const Case& c : cases) {
        FaultyDisk disk(c.critical);
        platform::FakePlatform fake(2, &disk);
        machine::System sys(fake.services, [] {});
        machine::start_system(sys);
        const auto name = test_support::make_text(sys.strings, "IN");
        try {
            sys.channels.open_channel(1, name, 0);
            ADD_FAILURE() << "the open went through";
        } catch (const control::Failure& failure) {
            EXPECT_EQ(failure.code, c.code) << int(c.critical);
        }
        // The half-opened channel counts as not open.
        EXPECT_FALSE(sys.channels.find_channel(1).has_value());
    }
}

TEST(MachineHooks, EveryEndHandsTheMachineBackAsFound) {
    FakeSystem f;
    f.fake.low.equipment_word = 0x0041;
    f.fake.keyboard.type("NONE\rOUT\r");
    f.run([&] {
        machine::start_system(f.sys);
        f.fake.low.equipment_word = 0x0031; // the run changed the display adapter's entry
        f.job.emplace(f.sys);
        sortjob::run_job(*f.job);
    });
    EXPECT_EQ(f.fake.low.equipment_word, 0x0041);
    EXPECT_EQ(f.handed_back, 1);
    EXPECT_FALSE(f.fake.video.cursor_hidden());
}

TEST(MachineHooks, AQueuedEventFindsItsSourceOffAndIsDropped) {
    FakeSystem f;
    machine::start_system(f.sys);
    machine::prepare_event_traps(f.sys);
    f.sys.events.pending = 1;
    machine::statement(f.sys, 10, 1);
    EXPECT_EQ(f.sys.events.pending, 0);
    EXPECT_EQ(f.sys.errors.subroutine_depth, 0);
}

// A quiet statement polls like any other, but leaves the position alone unless the poll takes
// something, and a termination signal still ends the program there.
TEST(MachineHooks, AQuietStatementStoresItsPositionOnlyWhenThePollTakesSomething) {
    FakeSystem f;
    machine::start_system(f.sys);
    machine::prepare_event_traps(f.sys);
    machine::statement(f.sys, 10, 1);
    machine::quiet_statement(f.sys, 20, 1);
    EXPECT_EQ(f.sys.position, control::statement_at(10, 1));

    f.sys.events.pending = 1;
    machine::quiet_statement(f.sys, 20, 2);
    EXPECT_EQ(f.sys.events.pending, 0);
    EXPECT_EQ(f.sys.position, control::statement_at(20, 2));

    platform::request_termination(platform::Ending::Terminate);
    EXPECT_THROW(machine::quiet_statement(f.sys, 30, 1), control::Termination);
    platform::clear_termination();
    EXPECT_EQ(f.sys.position, control::statement_at(30, 1));
}

} // namespace
