#include "platform/pending_outputs.h"

#include "platform/emergency.h"
#include "platform/host_file_calls.h"
#include "platform/host_naming.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

mode_t mode_for_new_files() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

int make_temporary(const std::string& target, const struct stat* existing, std::string& path) {
    path = directory_of(target) + "/." + base_of(target) + ".talven-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    add_emergency_file(path.c_str());
    if (existing) {
        // Owner first: a change of owner clears the set-id bits that the mode then puts back.
        [[maybe_unused]] const int owner_kept = fchown(fd, existing->st_uid, existing->st_gid);
    }
    fchmod(fd, existing ? existing->st_mode & 07777 : mode_for_new_files());
    return fd;
}

void remove_temporary(const std::string& path) {
    unlink(path.c_str());
    remove_emergency_file(path.c_str());
}

void PendingOutputs::keep(const std::string& target, const std::string& temporary, bool failed) {
    drop(target);
    pending_[target] = Pending{temporary, failed};
}

bool PendingOutputs::drop(const std::string& target) {
    auto pending = pending_.find(target);
    if (pending == pending_.end()) return false;
    remove_temporary(pending->second.temporary);
    pending_.erase(pending);
    return true;
}

std::optional<std::string> PendingOutputs::temporary_of(const std::string& target) const {
    auto found = pending_.find(target);
    if (found == pending_.end()) return std::nullopt;
    return found->second.temporary;
}

void PendingOutputs::commit() {
    for (auto& [target, pending] : pending_) {
        if (pending.failed || rename(pending.temporary.c_str(), target.c_str()) != 0)
            unlink(pending.temporary.c_str());
        else
            sync_directory(directory_of(target).c_str());
        remove_emergency_file(pending.temporary.c_str());
    }
    pending_.clear();
}

void PendingOutputs::abandon() {
    for (auto& [target, pending] : pending_)
        remove_temporary(pending.temporary);
    pending_.clear();
}

} // namespace platform
