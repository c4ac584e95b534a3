// The speaker's tone queue, kept in fast timer steps: a tone waits until the one before it has ended,
// then starts at once, and the caller goes on while it plays. A break pending while a tone is queued
// ends the program as the break key does. Where the timer has no speaker, a tone takes no time.
#pragma once

#include "platform/pc/timer.h"

#include <cstdint>
#include <deque>
#include <functional>

namespace console {

class Tones {
  public:
    static constexpr std::size_t kQueueSize = 32;

    explicit Tones(platform::TimerServices& timer);
    // Queues one tone; waits (looking for a break each time) while the queue is full. A break clears
    // the flag, shows the break message and throws control::BreakKey.
    void sound_tone(std::uint16_t frequency, std::uint16_t duration);
    // Brings the playing tone and the queue up to the timer's present step. A pending break stops
    // the tones, as the break key's interrupt does.
    void update();
    void stop(); // speaker off, queue emptied
    // Drops the tones still waiting; the one playing plays to its end.
    void empty_queue();
    bool playing() const { return playing_; }
    std::size_t queued() const { return queue_.size(); }

    // What the break message is written with: the text screen's device level.
    void set_break_message(std::function<void()> show) { break_message_ = std::move(show); }

  private:
    struct Tone {
        std::uint16_t frequency;
        std::uint16_t duration;
    };
    [[noreturn]] void take_break();
    void start(Tone tone, std::uint64_t at);

    platform::TimerServices& timer_;
    std::deque<Tone> queue_;
    bool playing_ = false;
    bool sounding_ = false; // the speaker is on (a silent step leaves it off)
    std::uint64_t ends_at_ = 0;
    std::function<void()> break_message_;
};

} // namespace console
