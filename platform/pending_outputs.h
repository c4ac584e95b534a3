// Committing outputs: the temporaries written beside their targets, which replace the targets only at
// the program's normal end (commit) and are removed at every other end (abandon). A target that cannot
// be renamed over, or that has other hard links, gets the result copied into it in place; where that
// fails too, the result stays in its temporary and a report says where.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace platform {

// Makes the temporary that will stand for the target, in the target's directory, listed for removal
// at a fatal signal. An existing target (given by its status) lends it its owner and mode; a new one
// takes the mode new files get. The descriptor, or -1 with errno set.
int make_temporary(const std::string& target, const struct stat* existing, std::string& path);

// Removes a temporary and its listing for the fatal signal.
void remove_temporary(const std::string& path);

// The closed outputs by target, in the order of their names.
class PendingOutputs {
  public:
    PendingOutputs() = default;
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;
    ~PendingOutputs() { abandon(); }

    // A closed output whose temporary replaces the target at commit, unless it failed; one kept for
    // the target before is removed. The descriptor of the temporary (closed here in the end) keeps the
    // result at hand even if the temporary is removed under the job.
    void keep(const std::string& target, const std::string& temporary, int fd, bool failed);
    // Removes what is kept for the target; false when nothing was.
    bool drop(const std::string& target);
    // The temporary kept for the target, if any.
    std::optional<std::string> temporary_of(const std::string& target) const;

    // Each output that did not fail replaces its target, and its temporary goes; false when one could
    // not, which then leaves its result in its temporary and a host report.
    bool commit();
    void abandon();

  private:
    struct Pending {
        std::string temporary;
        int fd = -1;
        bool failed = false;
    };
    static bool put_in_place(const std::string& target, const Pending& pending);
    std::map<std::string, Pending> pending_;
};

} // namespace platform
