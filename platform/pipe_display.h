// The display when the output is no terminal: plain UTF-8 lines. Each row that scrolls off the top of
// the screen is written as it goes, and at the end the rows of the final screen; trailing blanks are
// removed and trailing empty rows of the final screen dropped. Rows and columns count from 0.
#pragma once

#include "platform/video_memory.h"

#include <string>

namespace platform {

class PipeDisplay : public ScrollObserver {
  public:
    PipeDisplay(VideoMemory& video, int fd);

    void row_scrolled_off(const Cell* row, int width) override;
    void write_final_screen();

    // A row as its UTF-8 text, trailing blanks (and code 0, also shown blank) removed.
    static std::string row_text(const Cell* row, int width);

  private:
    void write_line(std::string line);

    VideoMemory& video_;
    int fd_;
    bool dead_ = false;
};

} // namespace platform
