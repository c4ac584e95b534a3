// The whole machine over the fake platform for unit tests of the run-time and the job: scripted keys,
// inspectable video memory, and host files in a directory of the test's own as drive C:.
#pragma once

#include "control/failure.h"
#include "machine/machine_hooks.h"
#include "machine/program_end.h"
#include "machine/system.h"
#include "platform/host/host_disk.h"
#include "sortjob/job.h"
#include "sortjob/job_driver.h"
#include "tests/models/fake_platform.h"
#include "tests/models/temp_dir.h"

#include <functional>
#include <optional>

namespace test_support {

inline platform::DriveTable drive_c(const std::filesystem::path& directory) {
    platform::DriveTable drives;
    drives.directory[3] = directory.string();
    return drives;
}

struct FakeSystem {
    explicit FakeSystem(std::uint8_t start_mode = 2, std::uint32_t memory_block = 65536)
        : disk(drive_c(dir.path())), fake(start_mode, &disk, memory_block),
          sys(fake.services, [this] { ++handed_back; }) {
        sys.lines = sortjob::job_line_table();
    }

    // Runs the body as the program runs its job, and gives back how the program ended.
    control::ProgramEnd run(const std::function<void()>& body) {
        try {
            machine::run_guarded(sys, body);
        } catch (const control::ProgramEnd& end) {
            return end;
        }
        return control::ProgramEnd{control::EndKind::Failure, -1};
    }
    // Start-up, then the whole job; the job's state stays readable afterwards.
    control::ProgramEnd run_job() {
        return run([this] {
            machine::start_system(sys);
            job.emplace(sys);
            sortjob::run_job(*job);
        });
    }

    TempDir dir;
    platform::HostDisk disk;
    platform::FakePlatform fake;
    machine::System sys;
    std::optional<sortjob::Job> job;
    int handed_back = 0;
};

} // namespace test_support
