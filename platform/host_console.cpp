// The host console: chooses the display and keyboard for what stdin and stdout are, and wires them.
#include "platform/host_console.h"

#include "platform/byte_keyboard.h"
#include "platform/host_report.h"
#include "platform/host_timer.h"
#include "platform/line_display.h"
#include "platform/pipe_display.h"
#include "platform/signals.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_library.h"
#include "platform/terminal_modes.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;

// A standard file the program was started without is opened on /dev/null, so that no file the job
// opens takes its number and receives the screen's text. A closed output is a failed one: returns
// EBADF then, else 0.
int occupy_closed_standard_files() {
    int output_failure = 0;
    // One look at all three: poll marks a descriptor that is not open, and waits for nothing.
    std::array<pollfd, 3> standard{{{kInput, 0, 0}, {kOutput, 0, 0}, {STDERR_FILENO, 0, 0}}};
    int looked;
    do
        looked = poll(standard.data(), standard.size(), 0);
    while (looked < 0 && errno == EINTR);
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

class Console final : public HostConsole {
  public:
    Console(int output_failure, bool input_is_terminal, bool output_is_terminal, unsigned marquee_pace);
    ~Console() override { finish(); }

    VideoMemory& video() override { return video_; }
    KeyboardServices& keyboard() override { return *keyboard_; }
    TimerServices& timer() override { return *timer_; }
    void present(bool force) override;
    bool write_final_screen() override;
    void present_while_busy() override;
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
    bool output_is_terminal_;
    std::unique_ptr<TerminalKeyboard> terminal_keyboard_;
    std::unique_ptr<ByteKeyboard> byte_keyboard_;
    KeyboardServices* keyboard_ = nullptr;
    std::unique_ptr<TerminalDisplay> terminal_display_;
    std::unique_ptr<LineDisplay> line_display_;
    std::unique_ptr<PipeDisplay> pipe_display_;
    std::unique_ptr<HostTimer> timer_;
    bool final_screen_written_ = false;
    bool screen_complete_ = true;
    bool finished_ = false;
};

Console::Console(int output_failure, bool input_is_terminal, bool output_is_terminal, unsigned marquee_pace)
    : output_failure_(output_failure), input_is_terminal_(input_is_terminal),
      output_is_terminal_(output_is_terminal) {
    // Only the character type (numbers are formatted the program's own way), and only with a terminal:
    // the terminal's glyphs and key decoding depend on it, plain text and piped keys do not, and
    // loading it is a good part of a piped run's start.
    if (input_is_terminal_ || output_is_terminal_) std::setlocale(LC_CTYPE, "");
    install_signal_handlers();
    open_keyboard();
    open_display();
    // With no terminal there is no speaker, and a tone takes no time.
    timer_ = std::make_unique<HostTimer>(output_is_terminal_ ? std::function<void()>([this] { ring_bell(); })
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
    if (output_is_terminal_) {
        const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        if (std::optional<TerminalCaps> caps = TerminalCaps::load(kOutput)) {
            terminal_display_ = std::make_unique<TerminalDisplay>(video_, std::move(*caps), kOutput, utf8);
            set_display_reset(kOutput, terminal_display_->display_reset());
            video_.set_change_observer(terminal_display_.get());
            if (terminal_keyboard_)
                terminal_keyboard_->set_keypad_application(terminal_display_->keypad_application());
            return;
        }
        // A terminal that cannot place its cursor: a transcript of lines.
        line_display_ = std::make_unique<LineDisplay>(video_, kOutput, utf8);
        video_.set_scroll_observer(line_display_.get());
        video_.set_change_observer(line_display_.get());
        if (terminal_keyboard_) terminal_keyboard_->set_before_take([this] { line_display_->present(); });
        return;
    }
    pipe_display_ = std::make_unique<PipeDisplay>(video_, kOutput);
    video_.set_scroll_observer(pipe_display_.get());
}

void Console::ring_bell() {
    if (terminal_display_) {
        terminal_display_->ring_bell();
        return;
    }
    // A transcript of lines takes text, CR, LF and BS only; a bell that cannot be rung is not missed.
    if (!line_display_) (void)!write(kOutput, "\a", 1);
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

void Console::present_while_busy() {
    if (!terminal_display_) return;
    terminal_display_->set_cursor_wanted(false);
    terminal_display_->present(true);
}

void Console::finish() {
    if (finished_) return;
    finished_ = true;
    const bool hung_up = termination_requested() == SIGHUP;
    if (terminal_display_) terminal_display_->finish(!hung_up);
    write_final_screen();
    video_.set_change_observer(nullptr);
    video_.set_scroll_observer(nullptr);
    keyboard_->flush_typeahead();
    if (terminal_keyboard_) terminal_keyboard_->close();
    leave_raw_mode();
    clear_display_reset();
    restore_signal_handlers();
    report_output_failure();
}

} // namespace

std::unique_ptr<HostConsole> HostConsole::open(unsigned marquee_pace) {
    const int output_failure = occupy_closed_standard_files();
    const bool input_is_terminal = isatty(kInput) != 0;
    const bool output_is_terminal = isatty(kOutput) != 0;
    // A terminal is taken only with the library that knows it: without it, nothing is touched.
    if ((input_is_terminal || output_is_terminal) && terminal_library() == nullptr) {
        add_host_report("talven-sort: the terminal library cannot be loaded: " + terminal_library_failure());
        return nullptr;
    }
    return std::make_unique<Console>(output_failure, input_is_terminal, output_is_terminal, marquee_pace);
}

} // namespace platform
