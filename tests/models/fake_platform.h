// An in-memory platform for unit tests: scripted keys, a clock moved by hand, a recording printer with
// scripted status, inspectable video memory. Disks are the tests' own (a host disk over a temporary
// directory, or any DiskServices); without one every file service fails.
#pragma once

#include "platform/pc/services.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

class FakeKeyboard : public KeyboardServices {
  public:
    void type(std::string_view text); // each byte one key, scan code 0
    void press(KeyStroke key) { keys_.push_back(key); }
    void press_extended(std::uint8_t scan) { keys_.push_back({0, scan}); }
    bool key_waiting() override;
    KeyStroke read_key() override;
    // With no key left, the script has ended: the break flag goes up, as at the end of piped input.
    void wait_for_key() override;
    void flush_typeahead() override { keys_.clear(); }
    std::size_t waits() const { return waits_; }
    std::size_t pending() const { return keys_.size(); }

  private:
    std::deque<KeyStroke> keys_;
    std::size_t waits_ = 0;
};

class FakeTimer : public TimerServices {
  public:
    struct Event {
        std::uint64_t step;
        std::uint16_t frequency; // 0 = speaker off
    };
    std::uint64_t now_steps() override { return now_; }
    void pause() override { ++now_; }
    void speaker_on(std::uint16_t frequency) override { events_.push_back({now_, frequency}); }
    void speaker_off() override { events_.push_back({now_, 0}); }
    bool has_speaker() const override { return speaker_; }
    void advance(std::uint64_t steps) { now_ += steps; }
    void remove_speaker() { speaker_ = false; }
    const std::vector<Event>& events() const { return events_; }
    // Paces the marquee: each step's wait then calls at_each_step, and takes no time.
    void pace_marquee(unsigned pace, std::function<void()> at_each_step) {
        pace_ = pace;
        at_each_step_ = std::move(at_each_step);
    }
    unsigned marquee_pace() const override { return pace_; }
    void wait_for_paced_step() override {
        if (at_each_step_) at_each_step_();
    }

  private:
    std::uint64_t now_ = 0;
    bool speaker_ = true;
    std::vector<Event> events_;
    unsigned pace_ = 0;
    std::function<void()> at_each_step_;
};

class FakePrinter : public PrinterServices {
  public:
    FakePrinter();
    void set_present(int printer, bool present) { ports_[printer] = present ? 0x378 + printer : 0; }
    // The status answered for the byte with this index (counted over all bytes sent to the printer).
    void fail_at(int printer, std::size_t index, std::uint8_t status) { failures_[printer][index] = status; }
    std::uint16_t port_address(int printer) override { return ports_[printer]; }
    std::uint8_t initialise(int printer) override;
    std::uint8_t print_char(int printer, std::uint8_t byte) override;
    // The status the closing of the printer answers from now on.
    void answer_closing(int printer, std::uint8_t status) { closing_[printer] = status; }
    std::uint8_t close_printer(int printer) override {
        ++closed_[printer];
        return closing_[printer];
    }
    int closed(int printer) const { return closed_[printer]; }
    const std::string& printed(int printer) const { return printed_[printer]; }
    int initialised(int printer) const { return initialised_[printer]; }

  private:
    std::uint16_t ports_[kPrinters] = {0x378}; // printer 1 alone is present
    std::string printed_[kPrinters];
    std::size_t sent_[kPrinters] = {};
    int initialised_[kPrinters] = {};
    int closed_[kPrinters] = {};
    std::uint8_t closing_[kPrinters];
    std::map<std::size_t, std::uint8_t> failures_[kPrinters];
};

class NoDisk : public DiskServices {
  public:
    std::uint8_t current_drive() override { return 2; }
    void set_transfer_address(std::uint8_t*) override {}
    std::uint8_t open_file(FileControlBlock&) override { return disk_result::kFailed; }
    std::uint8_t delete_file(FileControlBlock&) override { return disk_result::kFailed; }
    std::uint8_t create_file(FileControlBlock&) override { return disk_result::kFailed; }
    std::uint8_t close_file(FileControlBlock&) override { return disk_result::kOk; }
    std::uint8_t random_read(FileControlBlock&) override { return disk_result::kEndOfFile; }
    std::uint8_t random_write(FileControlBlock&) override { return disk_result::kWriteFault; }
    void set_critical_error_handler(CriticalErrorHandler) override {}
    bool commit_outputs() override { return true; }
    void abandon_outputs() override {}
};

struct FakePlatform {
    explicit FakePlatform(std::uint8_t start_mode = 2, DiskServices* disk = nullptr,
                          std::uint32_t memory_block = 65536);
    VideoMemory video;
    FakeKeyboard keyboard;
    FakeTimer timer;
    FakePrinter printers;
    NoDisk no_disk;
    LowMemory low;
    Services services;

    // Row r (0-based) of the shown page as text, trailing blanks kept; code 0 as a blank, other codes
    // below 0x20 and 0x7F up as '.'.
    std::string row_text(int row) const;
    std::string screen_text() const; // all 25 rows, trailing blanks removed, joined with '\n'
};

} // namespace platform
