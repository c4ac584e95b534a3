// Writing to pipes and FIFOs without the signal: a reader that has gone away is reported as the
// error EPIPE, and SIGPIPE never ends the program.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace platform {

// write(2) with SIGPIPE held back for the calling thread; a SIGPIPE this write causes is consumed.
ssize_t write_quietly(int fd, const void* data, std::size_t size);

} // namespace platform
