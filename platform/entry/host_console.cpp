// The host console: chooses the display and keyboard for what stdin and stdout are, and wires them.
#include "platform/entry/host_console.h"

#include "platform/host/host_report.h"
#include "platform/host/host_timer.h"
#include "platform/host/interrupted_calls.h"
#include "platform/host/memory_shortage.h"
#include "platform/pc/signals.h"
#include "platform/terminal/byte_keyboard.h"
#include "platform/terminal/line_display.h"
#include "platform/terminal/pipe_display.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_modes.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
// What taking a terminal costs in memory, with room to spare: the terminfo library's copy of the
// description, the display's strings and the keyboard's thread with its stack.
constexpr std::size_t kTerminalMemory = std::size_t{2} << 20;

// A standard file the program was started without is opened on /dev/null, so that no file the job
// opens takes its number and receives the screen's text. A closed output is a failed one: returns
// EBADF then, else 0.
int occupy_closed_standard_files() {
    int output_failure = 0;
    // One look at all three: poll marks a descriptor that is not open, and waits for nothing.
    std::array<pollfd, 3> standard{{{kInput, 0, 0}, {kOutput, 0, 0}, {STDERR_FILENO, 0, 0}}};
    const int looked = retry_after_signal([&standard] { return poll(standard.data(), standard.size(), 0); });
    for (const pollfd& look : standard) {
        const int fd = look.fd;
        if (looked >= 0 ? (look.revents & POLLNVAL) == 0 : fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == kInput ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
        if (fd == kOutput) output_failure = EBADF;
    }
    return output_failure;
}

bool is_terminal_device(int fd, dev_t device) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device && isatty(fd);
}

// The terminal the keys come from, opened again for writing the screen on while the standard output
// goes elsewhere: by its name, else as the controlling terminal when that is the same one (standard
// input may be another terminal), else standard input itself when it was opened for writing too. Its
// own descriptor, closed on exec, so that a printer program does not inherit it. -1 when none opens.
int open_input_terminal() {
    struct stat input {};
    if (fstat(kInput, &input) != 0) return -1;
    for (const char* path : {static_cast<const char*>(ttyname(kInput)), "/dev/tty"}) {
        if (path == nullptr) continue;
        // Not held up by a line that waits for its carrier, and never made the controlling terminal.
        const int fd =
            retry_after_signal([path] { return open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
        if (fd < 0) continue;
        const int flags = fcntl(fd, F_GETFL);
        if (is_terminal_device(fd, input.st_rdev) && flags >= 0 &&
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
            return fd;
        close(fd);
    }
    if ((fcntl(kInput, F_GETFL) & O_ACCMODE) == O_RDWR) return fcntl(kInput, F_DUPFD_CLOEXEC, 3);
    return -1;
}

// Rows that leave the screen, told to the transcript on the terminal and to the plain text on the
// standard output alike.
class BothScrollObservers final : public ScrollObserver {
  public:
    BothScrollObservers(ScrollObserver& first, ScrollObserver& second) : first_(first), second_(second) {}
    void row_scrolled_off(const Cell* row, int width) override {
        first_.row_scrolled_off(row, width);
        second_.row_scrolled_off(row, width);
    }
    void rows_blanking(int top, int bottom) override {
        first_.rows_blanking(top, bottom);
        second_.rows_blanking(top, bottom);
    }

  private:
    ScrollObserver& first_;
    ScrollObserver& second_;
};

// Where the screen is drawn and where its plain text goes: on the standard output when that is a
// terminal; otherwise as plain text there, and drawn on the terminal of the keys when there is one.
struct Outputs {
    int screen_terminal = -1;  // the terminal the screen is drawn on, -1 for none
    bool own_terminal = false; // screen_terminal was opened for the program, and is closed at the end
    bool plain_text = false;   // the standard output gets the plain text of the screen
};

class Console final : public HostConsole {
  public:
    Console(int output_failure, bool input_is_terminal, Outputs outputs, unsigned marquee_pace);
    ~Console() override { finish(); }

    VideoMemory& video() override { return video_; }
    KeyboardServices& keyboard() override { return *keyboard_; }
    TimerServices& timer() override { return *timer_; }
    void present(bool force) override;
    bool write_final_screen() override;
    void present_while_busy() override;
    bool screen_on_error_stream() const override;
    void finish() override;

  private:
    void report_output_failure() const;
    void open_keyboard();
    void open_display();
    void ring_bell();

    VideoMemory video_{2};
    // Before the standard files are looked at: a closed one is opened first.
    int output_failure_; // errno of the standard output's failure, 0 while it works
    bool input_is_terminal_;
    Outputs outputs_;
    std::unique_ptr<TerminalKeyboard> terminal_keyboard_;
    std::unique_ptr<ByteKeyboard> byte_keyboard_;
    KeyboardServices* keyboard_ = nullptr;
    std::unique_ptr<TerminalDisplay> terminal_display_;
    std::unique_ptr<LineDisplay> line_display_;
    std::unique_ptr<PipeDisplay> pipe_display_;
    std::unique_ptr<BothScrollObservers> both_scroll_observers_;
    std::unique_ptr<HostTimer> timer_;
    bool final_screen_written_ = false;
    bool screen_complete_ = true;
    bool finished_ = false;
};

Console::Console(int output_failure, bool input_is_terminal, Outputs outputs, unsigned marquee_pace)
    : output_failure_(output_failure), input_is_terminal_(input_is_terminal), outputs_(outputs) {
    // Only the character type (numbers are formatted the program's own way), and only with a terminal:
    // the terminal's glyphs and key decoding depend on it, plain text and piped keys do not, and
    // loading it is a good part of a piped run's start.
    if (input_is_terminal_ || outputs_.screen_terminal >= 0) std::setlocale(LC_CTYPE, "");
    install_signal_handlers();
    open_keyboard();
    open_display();
    // With no terminal there is no speaker, and a tone takes no time.
    timer_ = std::make_unique<HostTimer>(outputs_.screen_terminal >= 0
                                             ? std::function<void()>([this] { ring_bell(); })
                                             : std::function<void()>(),
                                         marquee_pace);
}

void Console::open_keyboard() {
    auto before_wait = [this] { present(true); };
    if (input_is_terminal_ && enter_raw_mode(kInput)) {
        terminal_keyboard_ = TerminalKeyboard::open(kInput, before_wait);
        keyboard_ = terminal_keyboard_.get();
    }
    if (!keyboard_) {
        byte_keyboard_ = std::make_unique<ByteKeyboard>(kInput, before_wait);
        keyboard_ = byte_keyboard_.get();
    }
}

void Console::open_display() {
    if (outputs_.plain_text) {
        pipe_display_ = std::make_unique<PipeDisplay>(video_, kOutput);
        video_.set_scroll_observer(pipe_display_.get());
    }
    const int terminal = outputs_.screen_terminal;
    if (terminal < 0) return;
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (std::optional<TerminalCaps> caps = TerminalCaps::load(terminal)) {
        terminal_display_ = std::make_unique<TerminalDisplay>(video_, std::move(*caps), terminal, utf8);
        set_display_reset(terminal, terminal_display_->display_reset());
        video_.set_change_observer(terminal_display_.get());
        if (terminal_keyboard_)
            terminal_keyboard_->set_keypad_application(terminal_display_->keypad_application());
        return;
    }
    // A terminal that cannot place its cursor: a transcript of lines.
    line_display_ =
        std::make_unique<LineDisplay>(video_, terminal, utf8, output_adds_carriage_return(terminal));
    if (pipe_display_) {
        both_scroll_observers_ = std::make_unique<BothScrollObservers>(*line_display_, *pipe_display_);
        video_.set_scroll_observer(both_scroll_observers_.get());
    } else {
        video_.set_scroll_observer(line_display_.get());
    }
    video_.set_change_observer(line_display_.get());
    if (terminal_keyboard_) terminal_keyboard_->set_before_take([this] { line_display_->present(); });
}

// A transcript of lines takes text, CR, LF and BS only; a bell that cannot be rung is not missed.
void Console::ring_bell() {
    if (terminal_display_) terminal_display_->ring_bell();
}

void Console::present(bool force) {
    if (terminal_display_) {
        terminal_display_->set_cursor_wanted(true);
        terminal_display_->present(force);
        return;
    }
    take_redraw_request(); // nothing to redraw, and the key wait must not wake for it again
    if (line_display_) line_display_->present();
}

bool Console::write_final_screen() {
    if (line_display_) line_display_->write_final_screen();
    // The screen is final: a terminal that shows it is done with before its plain text goes to the
    // standard output, whose reader may put it on that same terminal.
    if (terminal_display_ && pipe_display_)
        terminal_display_->finish(termination_requested() != Ending::HangUp);
    if (pipe_display_ && !final_screen_written_) {
        final_screen_written_ = true;
        screen_complete_ = pipe_display_->write_final_screen();
        // A reader that has gone is not reported: the program ends by SIGPIPE instead.
        if (output_failure_ == 0 && pipe_display_->failure() != EPIPE)
            output_failure_ = pipe_display_->failure();
    }
    return screen_complete_ && output_failure_ == 0;
}

void Console::report_output_failure() const {
    if (output_failure_ != 0)
        add_host_report(std::string("talven-sort: the screen could not be written: ") +
                        std::strerror(output_failure_));
}

// The terminal is looked at while the console is open: finish() may close the one it opened.
bool Console::screen_on_error_stream() const {
    if (outputs_.screen_terminal < 0 || finished_) return false;
    struct stat screen;
    return fstat(outputs_.screen_terminal, &screen) == 0 && is_terminal_device(STDERR_FILENO, screen.st_rdev);
}

void Console::present_while_busy() {
    if (!terminal_display_) return;
    terminal_display_->set_cursor_wanted(false);
    terminal_display_->present(true);
}

void Console::finish() {
    if (finished_) return;
    finished_ = true;
    // No key is read any more: the keyboard's thread stops while the last screen is drawn.
    if (terminal_keyboard_) terminal_keyboard_->begin_close();
    const bool hung_up = termination_requested() == Ending::HangUp;
    if (terminal_display_) terminal_display_->finish(!hung_up);
    write_final_screen();
    video_.set_change_observer(nullptr);
    video_.set_scroll_observer(nullptr);
    keyboard_->flush_typeahead();
    if (terminal_keyboard_) terminal_keyboard_->close();
    leave_raw_mode();
    clear_display_reset();
    if (outputs_.own_terminal) close(outputs_.screen_terminal);
    restore_signal_handlers();
    report_output_failure();
}

} // namespace

std::unique_ptr<HostConsole> HostConsole::open(unsigned marquee_pace) {
    const int output_failure = occupy_closed_standard_files();
    const bool input_is_terminal = isatty(kInput) != 0;
    const bool output_is_terminal = isatty(kOutput) != 0;
    // A shortage is told as the program's own (status 4) before the terminfo library, which cannot say
    // that it found no memory, and the keyboard's thread ask for theirs.
    if (input_is_terminal || output_is_terminal)
        ensure_memory_to_spare(kTerminalMemory, "the terminal cannot be taken");
    Outputs outputs;
    if (output_is_terminal) {
        outputs.screen_terminal = kOutput;
    } else {
        outputs.plain_text = true;
        outputs.screen_terminal = input_is_terminal ? open_input_terminal() : -1;
        outputs.own_terminal = outputs.screen_terminal >= 0;
    }
    return std::make_unique<Console>(output_failure, input_is_terminal, outputs, marquee_pace);
}

} // namespace platform
