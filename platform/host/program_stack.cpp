// A mapped stack for the program, entered and left with the context calls of the C library.
#include "platform/host/program_stack.h"

#include "platform/host/leak_roots.h"

#include <csignal>
#include <cstddef>
#include <exception>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

// The address sanitizer is told of every switch between stacks, or it takes the other stack's frames
// for errors.
#if defined(__SANITIZE_ADDRESS__)
#define TALVEN_TELL_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEN_TELL_SANITIZER 1
#endif
#endif
#ifdef TALVEN_TELL_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {
namespace {

constexpr rlim_t kSmallLimit = 1 << 20;
constexpr std::size_t kStackBytes = std::size_t{8} << 20;

struct Run {
    const std::function<int()>* body = nullptr;
    const void* caller_stack = nullptr; // for the sanitizer: the stack to go back to
    std::size_t caller_stack_size = 0;
    void* fake_stack = nullptr;
    int result = 0;
    std::exception_ptr thrown;
    ucontext_t caller{};
    ucontext_t own{};
};

Run* running = nullptr;

void enter() {
    Run& run = *running;
#ifdef TALVEN_TELL_SANITIZER
    __sanitizer_finish_switch_fiber(nullptr, &run.caller_stack, &run.caller_stack_size);
#endif
    try {
        run.result = (*run.body)();
    } catch (...) {
        run.thrown = std::current_exception();
    }
    // Going back restores the caller's saved mask: it is made the mask in force now, so that a signal
    // held back at the end stays held instead of arriving on the way out.
    sigprocmask(SIG_BLOCK, nullptr, &run.caller.uc_sigmask);
#ifdef TALVEN_TELL_SANITIZER
    __sanitizer_start_switch_fiber(nullptr, run.caller_stack, run.caller_stack_size);
#endif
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
    const auto guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    mprotect(stack, guard, PROT_NONE);
    hold_as_leak_root(static_cast<char*>(stack) + guard, kStackBytes - guard);
    Run run;
    run.body = &body;
    running = &run;
    if (getcontext(&run.own) != 0) {
        release_leak_root(static_cast<char*>(stack) + guard, kStackBytes - guard);
        munmap(stack, kStackBytes);
        return body();
    }
    run.own.uc_stack.ss_sp = stack;
    run.own.uc_stack.ss_size = kStackBytes;
    run.own.uc_link = &run.caller;
    makecontext(&run.own, enter, 0);
#ifdef TALVEN_TELL_SANITIZER
    __sanitizer_start_switch_fiber(&run.fake_stack, stack, kStackBytes);
#endif
    swapcontext(&run.caller, &run.own);
#ifdef TALVEN_TELL_SANITIZER
    __sanitizer_finish_switch_fiber(run.fake_stack, nullptr, nullptr);
#endif
    running = nullptr;
    release_leak_root(static_cast<char*>(stack) + guard, kStackBytes - guard);
    munmap(stack, kStackBytes);
    if (run.thrown) std::rethrow_exception(run.thrown);
    return run.result;
}

} // namespace platform
