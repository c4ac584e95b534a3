// The tone queue in fast timer steps: when each tone starts and ends, what the caller waits for, and
// the break taken while a tone is queued.
#include "console/tones.h"
#include "control/failure.h"
#include "platform/pc/signals.h"
#include "tests/models/fake_platform.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// A speaker event as (step, frequency); frequency 0 is the speaker switched off.
using Event = std::pair<std::uint64_t, std::uint16_t>;

// A timer whose pauses raise the break flag after a number of them, as a key pressed while the caller
// waits for room in the queue.
class BreakingTimer : public platform::FakeTimer {
  public:
    int break_after = -1;
    int pauses = 0;
    void pause() override {
        FakeTimer::pause();
        if (++pauses == break_after) platform::raise_break();
    }
};

class TonesTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::clear_break(); }
    void TearDown() override { platform::clear_break(); }
    std::vector<Event> events() const {
        std::vector<Event> all;
        for (const auto& e : timer.events())
            all.emplace_back(e.step, e.frequency);
        return all;
    }
    void at(std::uint64_t step) {
        timer.advance(step - timer.now_steps());
        tones.update();
    }
    BreakingTimer timer;
    console::Tones tones{timer};
};

TEST_F(TonesTest, OneToneSoundsForItsDuration) {
    tones.sound_tone(800, 128);
    EXPECT_EQ(timer.now_steps(), 0u); // the caller goes on at once
    at(127);
    EXPECT_TRUE(tones.playing());
    at(128);
    EXPECT_FALSE(tones.playing());
    EXPECT_EQ(events(), (std::vector<Event>{{0, 800}, {128, 0}}));
}

TEST_F(TonesTest, SecondToneStartsWhenTheFirstEnds) {
    tones.sound_tone(1000, 32);
    tones.sound_tone(500, 32);
    EXPECT_EQ(timer.now_steps(), 0u);
    EXPECT_EQ(tones.queued(), 1u);
    at(31);
    EXPECT_EQ(timer.events().size(), 1u);
    at(32);
    at(63);
    at(64);
    EXPECT_EQ(events(), (std::vector<Event>{{0, 1000}, {32, 500}, {64, 0}}));
}

// The second tone's time counts from the step the first ended, even when the look comes late.
TEST_F(TonesTest, LateLookKeepsTheSchedule) {
    tones.sound_tone(1000, 32);
    tones.sound_tone(500, 32);
    tones.sound_tone(250, 32);
    at(40);
    EXPECT_TRUE(tones.playing());
    EXPECT_EQ(tones.queued(), 1u);
    at(70); // the second ended at 64; the third plays until 96
    EXPECT_EQ(tones.queued(), 0u);
    at(95);
    EXPECT_TRUE(tones.playing());
    at(96);
    EXPECT_FALSE(tones.playing());
    EXPECT_EQ(events(), (std::vector<Event>{{0, 1000}, {40, 500}, {70, 250}, {96, 0}}));
}

TEST_F(TonesTest, FrequencyZeroIsASilentStep) {
    tones.sound_tone(0, 10);
    EXPECT_TRUE(tones.playing());
    EXPECT_TRUE(timer.events().empty());
    tones.sound_tone(600, 10);
    tones.sound_tone(0, 10);
    tones.sound_tone(700, 10);
    for (std::uint64_t step : {10, 20, 30, 40})
        at(step);
    EXPECT_EQ(events(), (std::vector<Event>{{10, 600}, {20, 0}, {30, 700}, {40, 0}}));
}

TEST_F(TonesTest, ToneAfterTheQueueRanDryStartsAtOnce) {
    tones.sound_tone(1000, 5);
    at(50);
    tones.sound_tone(500, 5);
    EXPECT_EQ(events(), (std::vector<Event>{{0, 1000}, {50, 0}, {50, 500}}));
}

TEST_F(TonesTest, FullQueueMakesTheCallerWaitForRoom) {
    tones.sound_tone(100, 10); // plays
    for (std::size_t i = 0; i < console::Tones::kQueueSize; ++i)
        tones.sound_tone(200, 10);
    EXPECT_EQ(tones.queued(), console::Tones::kQueueSize);
    EXPECT_EQ(timer.now_steps(), 0u);
    tones.sound_tone(300, 10);
    EXPECT_EQ(timer.now_steps(), 10u); // room came when the first tone ended
    EXPECT_EQ(tones.queued(), console::Tones::kQueueSize);
}

TEST_F(TonesTest, BreakBeforeQueueingShowsTheMessageAndEnds) {
    int shown = 0;
    tones.set_break_message([&] { ++shown; });
    tones.sound_tone(100, 10);
    platform::raise_break();
    EXPECT_THROW(tones.sound_tone(200, 10), control::BreakKey);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(platform::break_raised());
    EXPECT_FALSE(tones.playing());
    EXPECT_EQ(timer.events().back().frequency, 0);
}

TEST_F(TonesTest, BreakWhileWaitingForRoomEnds) {
    int shown = 0;
    tones.set_break_message([&] { ++shown; });
    tones.sound_tone(100, 50);
    for (std::size_t i = 0; i < console::Tones::kQueueSize; ++i)
        tones.sound_tone(200, 10);
    timer.break_after = 3;
    EXPECT_THROW(tones.sound_tone(300, 10), control::BreakKey);
    EXPECT_EQ(timer.pauses, 3);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(platform::break_raised());
    EXPECT_EQ(tones.queued(), 0u);
}

// A break raised while tones play stops them at the next look, as the break key's interrupt does; the
// flag stays up for the key wait.
TEST_F(TonesTest, PendingBreakStopsTheTonesAndStaysRaised) {
    tones.sound_tone(100, 50);
    tones.sound_tone(200, 50);
    platform::raise_break();
    at(10);
    EXPECT_FALSE(tones.playing());
    EXPECT_EQ(tones.queued(), 0u);
    EXPECT_TRUE(platform::break_raised());
    EXPECT_EQ(events(), (std::vector<Event>{{0, 100}, {10, 0}}));
}

TEST_F(TonesTest, EmptyQueueLetsThePlayingToneFinish) {
    tones.sound_tone(100, 20);
    tones.sound_tone(200, 20);
    tones.empty_queue();
    at(20);
    EXPECT_EQ(events(), (std::vector<Event>{{0, 100}, {20, 0}}));
}

TEST_F(TonesTest, StopSilencesAtOnce) {
    tones.sound_tone(100, 20);
    tones.sound_tone(200, 20);
    at(5);
    tones.stop();
    EXPECT_FALSE(tones.playing());
    at(50);
    EXPECT_EQ(events(), (std::vector<Event>{{0, 100}, {5, 0}}));
    tones.stop(); // nothing playing: the speaker is not touched again
    EXPECT_EQ(timer.events().size(), 2u);
}

// Without a speaker a tone takes no time: however many are asked for, none is waited for, and none
// reaches the timer; a pending break still ends the program.
TEST_F(TonesTest, WithoutASpeakerTonesTakeNoTimeButBreakStillEnds) {
    timer.remove_speaker();
    for (std::size_t i = 0; i < 4 * console::Tones::kQueueSize; ++i)
        tones.sound_tone(1000, 32);
    EXPECT_EQ(timer.pauses, 0);
    EXPECT_EQ(timer.now_steps(), 0u);
    EXPECT_TRUE(timer.events().empty());
    EXPECT_FALSE(tones.playing());
    int shown = 0;
    tones.set_break_message([&] { ++shown; });
    platform::raise_break();
    EXPECT_THROW(tones.sound_tone(500, 32), control::BreakKey);
    EXPECT_EQ(shown, 1);
}

} // namespace
