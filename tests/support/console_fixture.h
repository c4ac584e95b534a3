// A text screen over the fake platform for the console tests: the console stack, and helpers that read
// the shown page back as text. Rows and columns count from 1, as the screen counts.
#pragma once

#include "platform/pc/signals.h"
#include "tests/models/console_stack.h"
#include "tests/support/values_support.h"
#include "values/text.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace console_test {

class ScreenFixture : public ::testing::Test, protected test_support::ConsoleStack {
  protected:
    explicit ScreenFixture(std::uint8_t start_mode = 2) : ConsoleStack(start_mode) {}

    void SetUp() override {
        platform::clear_break();
        platform::clear_termination();
        screen.start_up();
    }
    void TearDown() override {
        platform::clear_break();
        platform::clear_termination();
    }

    // A temporary text, as the item reader or a piece operation gives one.
    values::TextDescriptor temp(std::string_view bytes) { return test_support::make_text(area, bytes); }
    values::TextDescriptor constant(std::string_view bytes) { return constants.add_text(bytes); }

    values::ConstantArea constants{data};

    // Row r of the shown page; code 0 shows as a blank, as the renderer draws it, other codes below
    // 32 and from 127 up as '.'.
    std::string row(int r) const {
        std::string text;
        for (int c = 0; c < platform.video.width(); ++c) {
            const std::uint8_t code = platform.video.shown(r - 1, c).code;
            text.push_back(code == 0 ? ' ' : (code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '.'));
        }
        return text;
    }
    // All 25 rows with trailing blanks removed; trailing empty rows dropped.
    std::vector<std::string> rows() const {
        std::vector<std::string> all;
        for (int r = 1; r <= platform::kRows; ++r) {
            std::string line = row(r);
            line.erase(line.find_last_not_of(' ') + 1);
            all.push_back(line);
        }
        while (!all.empty() && all.back().empty())
            all.pop_back();
        return all;
    }
    const platform::Cell& cell(int r, int c) const { return platform.video.shown(r - 1, c - 1); }
    std::pair<int, int> cursor() const { return {screen.row(), screen.column()}; }
    // The cursor as the display services have it, counted from 1.
    std::pair<int, int> hardware_cursor() const {
        const int page = screen.state().active_page;
        return {platform.video.cursor_row(page) + 1, platform.video.cursor_column(page) + 1};
    }
    // The speaker's starts at a frequency, as the timer recorded them.
    int starts(std::uint16_t frequency) const {
        const auto& events = platform.timer.events();
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const auto& e) { return e.frequency == frequency; }));
    }
};

} // namespace console_test
