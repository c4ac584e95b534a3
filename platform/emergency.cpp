#include "platform/emergency.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {
constexpr int kSlots = 16;
constexpr int kPathMax = 4096;
char paths[kSlots][kPathMax];
volatile std::sig_atomic_t used[kSlots];
} // namespace

bool add_emergency_file(const char* path) {
    if (std::strlen(path) >= kPathMax) return false;
    for (int i = 0; i < kSlots; ++i) {
        if (!used[i]) {
            std::strcpy(paths[i], path);
            used[i] = 1;
            return true;
        }
    }
    return false;
}

void remove_emergency_file(const char* path) {
    for (int i = 0; i < kSlots; ++i) {
        if (used[i] && std::strcmp(paths[i], path) == 0) used[i] = 0;
    }
}

void run_emergency_cleanup() {
    for (int i = 0; i < kSlots; ++i) {
        if (used[i]) {
            unlink(paths[i]);
            used[i] = 0;
        }
    }
}

} // namespace platform
