// A mapped stack for the program, entered and left with the context calls of the C library.
#include "platform/program_stack.h"

#include <csignal>
#include <cstddef>
#include <exception>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr rlim_t kSmallLimit = 1 << 20;
constexpr std::size_t kStackBytes = std::size_t{8} << 20;

struct Run {
    const std::function<int()>* body = nullptr;
    int result = 0;
    std::exception_ptr thrown;
    ucontext_t caller{};
    ucontext_t own{};
};

Run* running = nullptr;

void enter() {
    Run& run = *running;
    try {
        run.result = (*run.body)();
    } catch (...) {
        run.thrown = std::current_exception();
    }
    // Going back restores the caller's saved mask: it is made the mask in force now, so that a signal
    // held back at the end stays held instead of arriving on the way out.
    sigprocmask(SIG_BLOCK, nullptr, &run.caller.uc_sigmask);
}

bool stack_limit_is_small() {
    rlimit limit{};
    return getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           limit.rlim_cur < kSmallLimit;
}

} // namespace

int run_on_program_stack(const std::function<int()>& body) {
    if (!stack_limit_is_small()) return body();
    void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return body();
    // The lowest page stays unmapped for use: an overflow faults there instead of writing past it.
    mprotect(stack, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
    Run run;
    run.body = &body;
    running = &run;
    if (getcontext(&run.own) != 0) {
        munmap(stack, kStackBytes);
        return body();
    }
    run.own.uc_stack.ss_sp = stack;
    run.own.uc_stack.ss_size = kStackBytes;
    run.own.uc_link = &run.caller;
    makecontext(&run.own, enter, 0);
    swapcontext(&run.caller, &run.own);
    running = nullptr;
    munmap(stack, kStackBytes);
    if (run.thrown) std::rethrow_exception(run.thrown);
    return run.result;
}

} // namespace platform
