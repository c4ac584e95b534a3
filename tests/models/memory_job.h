// A started machine and its job over a disk held in memory (memory_disk.h), free of any test framework:
// two of them on the same bytes go through the same states, which the twin tests of the loader's and
// the result writer's roads compare. The names typed are put into the job's two name variables.
#pragma once

#include "control/failure.h"
#include "machine/machine_hooks.h"
#include "machine/system.h"
#include "sortjob/job.h"
#include "sortjob/job_data.h"
#include "tests/models/fake_platform.h"
#include "tests/models/memory_channel_stack.h"
#include "values/text.h"

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct MemoryJob : MemoryDrive {
    explicit MemoryJob(std::string_view file) : MemoryDrive(file), fake(2, &disk), sys(fake.services, [] {}) {
        sys.lines = sortjob::job_line_table();
        machine::start_system(sys);
        job.emplace(sys);
        name(sortjob::job_layout::kInputName, "IN.TXT");
        name(sortjob::job_layout::kOutputName, "OUT.TXT");
    }
    values::TextDescriptor name(values::Offset variable, std::string_view text) {
        const values::TextDescriptor target{variable};
        values::assign_text(
            sys.strings, target,
            values::make_text(sys.strings,
                              {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
        return target;
    }

    // What the roads may change: every byte of the data area, the item buffer, the string area's
    // search state, the selection, the statement position and the disk's record transfers and records.
    struct State {
        std::vector<std::uint8_t> data;
        std::array<std::uint8_t, 256> buffer;
        values::Offset search, hint, selected;
        std::uint8_t count;
        control::CodePosition position;
        std::vector<std::string> calls;
        std::map<std::uint32_t, std::array<std::uint8_t, platform::kRecordSize>> written;
        bool operator==(const State&) const = default;
    };
    State state() {
        const std::optional<channels::Channel> selected = sys.channels.current();
        return {std::vector<std::uint8_t>(sys.data.at(0), sys.data.at(0) + sys.data.size()),
                sys.item_buffer.bytes,
                sys.strings.search_start(),
                sys.strings.lowest_free_hint(),
                selected ? selected->storage() : values::Offset{0},
                sys.strings.allocation_count(),
                sys.position,
                disk.calls,
                disk.written};
    }

    // The ErrorCode that ends f, 0 when none does; the temporaries it left are released, as the job's
    // failure route releases them.
    template <typename F> int code_of(F&& f) {
        try {
            f();
        } catch (const control::Failure& failure) {
            sys.strings.release_all_temporaries();
            return failure.code;
        }
        return 0;
    }

    platform::FakePlatform fake;
    machine::System sys;
    std::optional<sortjob::Job> job;
};

} // namespace test_support
