// The tone queue, timed in fast timer steps (about 582.6 a second).
#include "console/tones.h"

#include "control/failure.h"
#include "platform/pc/signals.h"

namespace console {

Tones::Tones(platform::TimerServices& timer) : timer_(timer) {}

void Tones::take_break() {
    platform::clear_break();
    stop();
    if (break_message_) break_message_();
    throw control::BreakKey{};
}

void Tones::start(Tone tone, std::uint64_t at) {
    playing_ = true;
    ends_at_ = at + tone.duration;
    if (tone.frequency != 0) {
        timer_.speaker_on(tone.frequency);
        sounding_ = true;
    } else if (sounding_) {
        // A silent step after a sounding tone must actually be silent.
        timer_.speaker_off();
        sounding_ = false;
    }
}

void Tones::update() {
    if (platform::break_raised() && playing_) {
        stop();
        return;
    }
    const std::uint64_t now = timer_.now_steps();
    // Each waiting tone starts at the step its predecessor ended, however late this look comes.
    while (playing_ && now >= ends_at_) {
        if (queue_.empty()) {
            playing_ = false;
            sounding_ = false;
            timer_.speaker_off();
            break;
        }
        const Tone next = queue_.front();
        queue_.pop_front();
        start(next, ends_at_);
    }
}

void Tones::sound_tone(std::uint16_t frequency, std::uint16_t duration) {
    update();
    for (;;) {
        if (platform::break_raised()) take_break();
        if (!timer_.has_speaker()) return;
        if (queue_.size() < kQueueSize) break;
        timer_.pause();
        update();
    }
    if (playing_) {
        queue_.push_back({frequency, duration});
        return;
    }
    start({frequency, duration}, timer_.now_steps());
    // A tone of no duration ends where it starts.
    update();
}

void Tones::stop() {
    queue_.clear();
    if (playing_) timer_.speaker_off();
    playing_ = false;
    sounding_ = false;
}

void Tones::empty_queue() {
    queue_.clear();
}

} // namespace console
