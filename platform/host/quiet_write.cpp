#include "platform/host/quiet_write.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace platform {

ssize_t write_quietly(int fd, const void* data, std::size_t size) {
    sigset_t pipe_only;
    sigset_t previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending belongs to someone else and stays pending.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = write(fd, data, size);
    const int saved = errno;
    if (written < 0 && saved == EPIPE && !was_pending) {
        const timespec no_wait{0, 0};
        sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return written;
}

} // namespace platform
