// Committing outputs: the temporaries written beside their targets, which replace the targets only at
// the program's normal end (commit) and are removed at every other end (abandon). A target that cannot
// be renamed over, or that has other hard links, gets the result copied into it in place; where that
// fails too, the result stays in its temporary and a report says where.
#pragma once

#include "platform/pc/built_roads.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace platform {

// A temporary beside its target: its path, its descriptor, and its directory's, which still finds
// the target and the temporary when the directory is moved or renamed under the job (-1 for none).
// Where the file system allows, it is an unnamed file, which no end of the program can leave behind,
// and gets its path (.NAME.EXT.talven-XXXXXX) only when it is about to replace its target or is kept.
struct Temporary {
    std::string path; // "" while unnamed
    int fd = -1;
    int directory = -1;
};

// How an unnamed temporary gets its name beside the target: through its descriptor's entry in /proc,
// which any user may link and is the general way, or by the descriptor itself, which costs no walk
// through /proc but which some kernels allow only with a privilege. The short road links by the
// descriptor first; each way takes the other where the first is refused, so both name the same file
// or fail alike. A build with the short roads off links through /proc first.
enum class Naming : std::uint8_t { ThroughProc, ByDescriptor };
inline constexpr Naming kNaming = built_way(Naming::ThroughProc, Naming::ByDescriptor);
// For tests: the way the next temporaries are named (kNaming unless set), and how many the short road
// named by their descriptor.
void name_temporaries(Naming naming);
std::uint64_t temporaries_named_by_descriptor();

// Makes the temporary that will stand for the target, in the target's directory; one that has a
// name is listed for removal at a fatal signal. An existing target (given by its status) lends it its
// owner and mode; a new one takes the mode new files get. None, with errno set, when it cannot be made.
std::optional<Temporary> make_temporary(const std::string& target, const struct stat* existing);

// Removes a temporary and its listing for the fatal signal, and closes its descriptors.
void remove_temporary(const Temporary& temporary);

// For tests: whether temporaries are unnamed files where the file system allows (true), or named
// from the start, as on a file system without unnamed files.
void use_unnamed_temporaries(bool use);
// For tests: called with a temporary's path once it has its name, just before it is renamed over its
// target; none for nullptr.
void call_before_rename(std::function<void(const std::string& path)> call);

// The closed outputs by target, in the order of their names.
class PendingOutputs {
  public:
    PendingOutputs() = default;
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;
    ~PendingOutputs() { abandon(); }

    // A closed output whose temporary replaces the target at commit, unless it failed; one kept for
    // the target before is removed. The temporary's descriptors (closed here in the end) keep the
    // result at hand even if the temporary is removed under the job.
    void keep(const std::string& target, const Temporary& temporary, bool failed);
    // Removes what is kept for the target; false when nothing was.
    bool drop(const std::string& target);
    // The temporary kept for the target, if any.
    const Temporary* temporary_of(const std::string& target) const;

    // Each output that did not fail replaces its target, and its temporary goes; false when one could
    // not, which then leaves its result in its temporary and a host report.
    bool commit();
    void abandon();

  private:
    struct Pending {
        Temporary temporary;
        bool failed = false;
    };
    std::map<std::string, Pending> pending_;
};

} // namespace platform
