// Pipe display: rows as lines of text.
#include "platform/terminal/pipe_display.h"

#include "platform/pc/glyphs.h"
#include "platform/pc/signals.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace platform {

PipeDisplay::PipeDisplay(VideoMemory& video, int fd) : video_(video), fd_(fd) {}

std::string PipeDisplay::row_text(const Cell* row, int width) {
    int length = width;
    while (length > 0 && (row[length - 1].code == 0x20 || row[length - 1].code == 0x00))
        --length;
    std::string text;
    for (int column = 0; column < length; ++column)
        append_utf8(text, cp437_glyph(row[column].code));
    return text;
}

void PipeDisplay::row_scrolled_off(const Cell* row, int width) {
    write_line(row_text(row, width));
}

bool PipeDisplay::write_final_screen() {
    std::vector<std::string> rows;
    // A row's cells lie side by side in video memory: its text is taken where they are.
    for (int row = 0; row < kRows; ++row)
        rows.push_back(row_text(&video_.shown(row, 0), video_.width()));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    for (std::string& row : rows)
        write_line(std::move(row));
    return !dead_;
}

void PipeDisplay::write_line(std::string line) {
    line.push_back('\n');
    std::size_t done = 0;
    while (done < line.size() && !dead_) {
        const ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            // A reader that takes nothing does not hold the program past a termination signal.
            dead_ = termination_pending() != 0;
        } else {
            failure_ = n < 0 ? errno : EIO;
            dead_ = true;
            if (failure_ == EPIPE) request_termination(Ending::ReaderGone);
        }
    }
}

} // namespace platform
