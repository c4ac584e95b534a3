// The plain-text display for output that is no terminal: rows that scroll off the top, then the final
// screen, as UTF-8 lines with trailing blanks removed.
#include "platform/terminal/pipe_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using platform::VideoMemory;

// The display under test writes into a pipe and the tests read the other end. Scrolls reach it as
// the observer of the video memory, while the final screen is written on request.
class PipeDisplay : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(fds_), 0);
        // The write end stays open during a test, so a blocking read of the empty pipe would wait
        // forever; non-blocking, it fails and ends the loop in written().
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        display_ = std::make_unique<platform::PipeDisplay>(video_, fds_[1]);
        video_.set_scroll_observer(display_.get());
    }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
    }

    void write_text(int row, int column, std::string_view text) {
        for (char c : text) {
            video_.set_cursor_position(0, static_cast<std::uint8_t>(row),
                                       static_cast<std::uint8_t>(column++));
            video_.write_char_attr(0, static_cast<std::uint8_t>(c), 7, 1);
        }
    }

    std::string written() {
        std::string text;
        char buffer[4096];
        // Reading consumes the bytes, so a second call gives just what was written since the
        // first.
        for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    VideoMemory video_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<platform::PipeDisplay> display_;
};

TEST_F(PipeDisplay, RowsScrollingOffTheTopAreWrittenAsTheyGo) {
    write_text(0, 0, "first   ");
    write_text(1, 0, "second");
    video_.scroll_up(1, 7, 0, 0, 23, 79);
    EXPECT_EQ(written(), "first\n");
    video_.scroll_up(1, 7, 0, 0, 23, 79);
    EXPECT_EQ(written(), "second\n");
    video_.scroll_up(1, 7, 0, 0, 23, 79);
    EXPECT_EQ(written(), "\n") << "a blank row is an empty line";
}

TEST_F(PipeDisplay, ClearingAndPartialScrollsWriteNothing) {
    write_text(0, 0, "kept");
    video_.scroll_up(1, 7, 1, 0, 23, 79);  // below the top row
    video_.scroll_up(1, 7, 0, 10, 23, 79); // not the whole width
    EXPECT_EQ(written(), "");
    // A count of 0 blanks the region instead of moving it, so even a full-width area from the top
    // row sends nothing.
    video_.scroll_up(0, 7, 0, 0, 24, 79); // a clear
    EXPECT_EQ(written(), "");
}

TEST_F(PipeDisplay, FinalScreenDropsTrailingBlanksAndEmptyRows) {
    write_text(0, 0, "top");
    write_text(2, 4, "indented  ");
    write_text(5, 0, "last");
    video_.set_cursor_position(0, 24, 0);
    video_.write_char_attr(0, 0, 7, 80); // the blank key line is code 0
    display_->write_final_screen();
    // Row 1 and rows 3 and 4 lie empty between texts and stay as empty lines; the rows below row 5
    // are dropped.
    EXPECT_EQ(written(), "top\n\n    indented\n\n\nlast\n");
}

TEST_F(PipeDisplay, GlyphsAreUtf8AndBlankScreenWritesNothing) {
    display_->write_final_screen();
    EXPECT_EQ(written(), "");
    // Codes 1 and 7 come out as their code page 437 pictures, not as control characters.
    write_text(0, 0, "\x82\xB3\x01\x07 x");
    display_->write_final_screen();
    EXPECT_EQ(written(), "é│☺• x\n");
}

TEST_F(PipeDisplay, FortyColumnRows) {
    video_.set_mode(0);
    // Five characters from column 35 fill the row up to its last column, 39.
    write_text(0, 35, "edge!");
    display_->write_final_screen();
    EXPECT_EQ(written(), std::string(35, ' ') + "edge!\n");
}

} // namespace
