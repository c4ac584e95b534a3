// Terminal input thread: terminal -> (break key taken out, typed-ahead Enter mended) -> pipe.
#include "platform/terminal/terminal_input.h"

#include "platform/host/emergency.h"
#include "platform/host/host_signals.h"
#include "platform/host/memory_shortage.h"
#include "platform/terminal/terminal_modes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

constexpr unsigned char kBreakByte = 0x03;
// Bytes held for a decoder that does not read (the job runs): beyond this, typed bytes are dropped,
// but the break key is still taken.
constexpr std::size_t kMostHeld = 1 << 20;
constexpr int kBackgroundRetryMs = 100;
// The thread only reads into a 4 KB buffer and writes on: a stack of its own this size, rather than
// one as large as the main thread's limit, lets a terminal run start under a tight memory limit.
constexpr std::size_t kReaderStackBytes = 256 * 1024;

void close_if_open(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

struct TerminalInput::Reader {
    int terminal = -1;
    int sink = -1;      // the pipe's write end, non-blocking
    int stop_read = -1; // a byte here, or its closing, stops the thread
    int stop_write = -1;
    std::size_t typed_ahead = 0;
    bool return_as_line_feed = false;
    std::string held; // read, not yet taken by the pipe
    pthread_t thread{};
    bool running = false;
    bool stop_requested = false;

    ~Reader();
    void request_stop();
    void run();
    bool read_terminal(short events);
    void take(const unsigned char* bytes, std::size_t count);
    void pass_on();
};

void TerminalInput::Reader::request_stop() {
    if (!running || stop_requested) return;
    stop_requested = true;
    const char stop = 0;
    while (write(stop_write, &stop, 1) < 0 && errno == EINTR) {
    }
}

TerminalInput::Reader::~Reader() {
    if (running) {
        request_stop();
        pthread_join(thread, nullptr);
    }
    close_if_open(sink);
    close_if_open(stop_read);
    close_if_open(stop_write);
}

void TerminalInput::Reader::take(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char byte = bytes[i];
        if (typed_ahead > 0) {
            --typed_ahead;
            if (byte == '\n' && return_as_line_feed) byte = '\r';
        }
        if (byte == kBreakByte) {
            // What was typed before it reaches the decoder first, as far as the pipe has room; the
            // break itself never waits.
            pass_on();
            deliver_break_key();
        } else if (held.size() < kMostHeld) {
            held.push_back(static_cast<char>(byte));
        }
    }
}

void TerminalInput::Reader::pass_on() {
    while (!held.empty()) {
        const ssize_t n = write(sink, held.data(), held.size());
        if (n > 0) {
            held.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return; // the pipe is full (the next poll waits for room) or its reader has gone
        }
    }
}

// False once the terminal has gone (hung up, closed). A program put in the background reads nothing
// either (SIGTTIN, blocked here, makes the read fail), but its terminal is still there: it tries again
// a moment later, so that it reads on once it is brought back.
bool TerminalInput::Reader::read_terminal(short events) {
    unsigned char bytes[4096];
    const ssize_t n = read(terminal, bytes, sizeof bytes);
    if (n > 0) {
        take(bytes, static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0) return false;
    if (errno == EINTR || errno == EAGAIN) return true;
    if (errno != EIO || (events & POLLHUP) != 0) return false;
    pollfd stop{stop_read, POLLIN, 0};
    poll(&stop, 1, kBackgroundRetryMs);
    return true;
}

void TerminalInput::Reader::run() {
    for (;;) {
        // The pipe is watched only while bytes wait for room in it.
        pollfd watched[3] = {
            {stop_read, POLLIN, 0}, {terminal, POLLIN, 0}, {held.empty() ? -1 : sink, POLLOUT, 0}};
        if (poll(watched, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents != 0) break;
        if ((watched[1].revents & (POLLERR | POLLNVAL)) != 0) break;
        if (watched[1].revents != 0 && !read_terminal(watched[1].revents)) break;
        pass_on();
    }
    pass_on();
    // The decoder sees the end of its input, as it saw the terminal's hang-up before.
    close_if_open(sink);
}

std::unique_ptr<TerminalInput> TerminalInput::start(int fd) {
    auto reader = std::make_unique<Reader>();
    int pipe_fds[2];
    int stop_fds[2];
    // Neither end waits: the thread keeps what the pipe has no room for, the decoder reads what is there.
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    if (pipe2(stop_fds, O_CLOEXEC) != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return nullptr;
    }
    reader->terminal = fd;
    reader->sink = pipe_fds[1];
    reader->stop_read = stop_fds[0];
    reader->stop_write = stop_fds[1];
    reader->typed_ahead = found_keys().bytes;
    reader->return_as_line_feed = found_keys().return_as_line_feed;
    // Every signal is the program's own thread's business: this one blocks them from its start, all
    // but a fault of its own, which must still reach the handler that hands the terminal back.
    const sigset_t held = held_signals();
    sigset_t found;
    pthread_sigmask(SIG_BLOCK, &held, &found);
    auto body = [](void* raw) -> void* {
        static_cast<Reader*>(raw)->run();
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kReaderStackBytes);
    const int started = pthread_create(&reader->thread, &attributes, body, reader.get());
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &found, nullptr);
    // A thread is refused for want of memory for its stack, or of the host's room for threads.
    if (started == EAGAIN || started == ENOMEM) end_without_memory("the keyboard's thread cannot be started");
    reader->running = started == 0;
    if (!reader->running) {
        ::close(pipe_fds[0]);
        return nullptr;
    }
    return std::unique_ptr<TerminalInput>(new TerminalInput(pipe_fds[0], std::move(reader)));
}

TerminalInput::TerminalInput(int output, std::unique_ptr<Reader> reader)
    : output_(output), reader_(std::move(reader)) {}

void TerminalInput::request_stop() {
    reader_->request_stop();
}

TerminalInput::~TerminalInput() {
    reader_.reset();
    ::close(output_);
}

} // namespace platform
