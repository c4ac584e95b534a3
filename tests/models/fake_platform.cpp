#include "tests/models/fake_platform.h"

#include "platform/pc/signals.h"

#include <algorithm>
#include <iterator>

namespace platform {

void FakeKeyboard::type(std::string_view text) {
    for (char c : text)
        keys_.push_back({static_cast<std::uint8_t>(c), 0});
}

bool FakeKeyboard::key_waiting() {
    return !keys_.empty();
}

KeyStroke FakeKeyboard::read_key() {
    if (keys_.empty()) return {};
    KeyStroke key = keys_.front();
    keys_.pop_front();
    return key;
}

void FakeKeyboard::wait_for_key() {
    ++waits_;
    if (keys_.empty()) raise_break();
}

FakePrinter::FakePrinter() {
    std::fill(std::begin(closing_), std::end(closing_), printer_status::kSelected | printer_status::kNotBusy);
}

std::uint8_t FakePrinter::initialise(int printer) {
    ++initialised_[printer];
    return printer_status::kSelected | printer_status::kNotBusy;
}

std::uint8_t FakePrinter::print_char(int printer, std::uint8_t byte) {
    const std::size_t index = sent_[printer]++;
    auto failure = failures_[printer].find(index);
    if (failure != failures_[printer].end()) {
        const std::uint8_t status = failure->second;
        if ((status & (printer_status::kIoError | printer_status::kTimeOut)) != 0) return status;
        printed_[printer].push_back(static_cast<char>(byte));
        return status;
    }
    printed_[printer].push_back(static_cast<char>(byte));
    return printer_status::kSelected | printer_status::kNotBusy;
}

FakePlatform::FakePlatform(std::uint8_t start_mode, DiskServices* disk, std::uint32_t memory_block)
    : video(start_mode), services{video, keyboard,    timer, printers, disk ? *disk : no_disk,
                                  low,   memory_block} {}

std::string FakePlatform::row_text(int row) const {
    std::string text;
    for (int c = 0; c < video.width(); ++c) {
        const std::uint8_t code = video.shown(row, c).code;
        // Code 0 is drawn as a blank, like the space.
        text.push_back(code == 0 ? ' ' : code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '.');
    }
    return text;
}

std::string FakePlatform::screen_text() const {
    std::string text;
    for (int r = 0; r < kRows; ++r) {
        std::string line = row_text(r);
        line.erase(line.find_last_not_of(' ') + 1);
        if (r) text.push_back('\n');
        text += line;
    }
    return text;
}

} // namespace platform
