// The display when the output is no terminal: plain UTF-8 lines. Each row that scrolls off the top of
// the screen is written as it goes, and at the end the rows of the final screen; trailing blanks are
// removed and trailing empty rows of the final screen dropped. A write that fails ends the writing: a
// reader that has gone asks the program to end by SIGPIPE, as filters end; a termination signal that
// interrupts a write abandons it. Rows and columns count from 0.
#pragma once

#include "platform/pc/video_memory.h"

#include <string>

namespace platform {

class PipeDisplay : public ScrollObserver {
  public:
    PipeDisplay(VideoMemory& video, int fd);

    void row_scrolled_off(const Cell* row, int width) override;
    // True when every line, those scrolled off before included, has been written.
    bool write_final_screen();
    // The error of the write that failed (errno), 0 when none has failed.
    int failure() const { return failure_; }

    // A row as its UTF-8 text, trailing blanks (and code 0, also shown blank) removed.
    static std::string row_text(const Cell* row, int width);

  private:
    void write_line(std::string line);

    VideoMemory& video_;
    int fd_;
    bool dead_ = false; // a write failed or was interrupted: nothing more is written
    int failure_ = 0;
};

} // namespace platform
