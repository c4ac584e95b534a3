// The timer and the speaker: a clock counted in fast timer steps (1193180 / 2048, about 582.6 a second,
// the rate of the timer while tones play), the speaker switched on at a pitch or off, and the pace of
// the marquee's steps where the user asks to watch them.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr double kFastStepsPerSecond = 1193180.0 / 2048.0;

class TimerServices {
  public:
    virtual ~TimerServices() = default;
    virtual std::uint64_t now_steps() = 0;
    // Sleeps about one fast step, or less when an interrupt flag is raised.
    virtual void pause() = 0;
    // A tone starts: divisor = 1193180 / frequency; a frequency of 0 is a silent step and is not sent.
    virtual void speaker_on(std::uint16_t frequency) = 0;
    virtual void speaker_off() = 0;
    // False where nothing can sound (no terminal to ring): then a tone takes no time.
    virtual bool has_speaker() const { return true; }
    // The marquee's steps per second where the user asks to watch them; 0, the usual, where each comes
    // as soon as the job makes it.
    virtual unsigned marquee_pace() const { return 0; }
    // With a pace, after each step: the display brought up to date, then a wait until the step's
    // moment, a period after the last one's (at once for a step that comes late). A termination asked
    // for ends the wait at once; the break key alone does not.
    virtual void wait_for_paced_step() {}
};

} // namespace platform
