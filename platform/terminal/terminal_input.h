// The terminal's input as it arrives: a thread of its own reads each byte the moment the terminal
// sends it and passes it on through a pipe, which the key decoder reads. The break key's byte
// (Ctrl-C) is not passed on: it is the break key's interrupt, taken at once whatever is queued.
// Keys typed before raw mode began went through the terminal's modes as found: an Enter among them
// that arrives as a line feed is passed on as the carriage return the key sent.
#pragma once

#include <memory>

namespace platform {

class TerminalInput {
  public:
    // fd is the terminal, already in raw mode. None when the thread or its pipe cannot be had.
    static std::unique_ptr<TerminalInput> start(int fd);
    // Stops the thread; nothing is read from the terminal afterwards.
    ~TerminalInput();
    // Asks the thread to stop without waiting for it: the last bytes it read still reach the pipe,
    // and the destructor waits for it. The program's other ending work is done meanwhile.
    void request_stop();
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // What the decoder reads, without waiting: the bytes passed on. It ends (hangs up) when the terminal
    // has gone.
    int fd() const { return output_; }

  private:
    struct Reader;
    TerminalInput(int output, std::unique_ptr<Reader> reader);

    int output_;
    std::unique_ptr<Reader> reader_;
};

} // namespace platform
