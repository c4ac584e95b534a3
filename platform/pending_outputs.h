// Committing outputs: the temporaries written beside their targets, which replace the targets only at
// the program's normal end (commit) and are removed at every other end (abandon).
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
    // the target before is removed.
    void keep(const std::string& target, const std::string& temporary, bool failed);
    // Removes what is kept for the target; false when nothing was.
    bool drop(const std::string& target);
    // The temporary kept for the target, if any.
    std::optional<std::string> temporary_of(const std::string& target) const;

    // Each output that did not fail replaces its target; every temporary is gone afterwards.
    void commit();
    void abandon();

  private:
    struct Pending {
        std::string temporary;
        bool failed = false;
    };
    std::map<std::string, Pending> pending_;
};

} // namespace platform
