// The speaker's tone queue, kept in fast timer steps: a tone waits until the one before it has ended,
// then starts at once, and the caller goes on while it plays. A break pending while a tone is queued
// ends the program as the break key does.
#pragma once

#include "platform/timer.h"

#include <cstdint>
#include <deque>

namespace console {

class Tones {
  public:
    static constexpr std::size_t kQueueSize = 32;

    explicit Tones(platform::TimerServices& timer);
    // Queues one tone; waits (looking for a break each time) while the queue is full.
    void sound_tone(std::uint16_t frequency, std::uint16_t duration);
    // Brings the playing tone and the queue up to the timer's present step.
    void update();
    void stop();   // speaker off, queue emptied
    void empty_queue();
    bool playing() const { return playing_; }
    std::size_t queued() const { return queue_.size(); }

  private:
    struct Tone {
        std::uint16_t frequency;
        std::uint16_t duration;
    };
    platform::TimerServices& timer_;
    std::deque<Tone> queue_;
    bool playing_ = false;
    std::uint64_t ends_at_ = 0;
};

} // namespace console
