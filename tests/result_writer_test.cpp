#include "control/failure.h"
#include "sortjob/entry_loader.h"
#include "sortjob/result_writer.h"
#include "tests/models/memory_job.h"
#include "tests/support/short_roads_switch.h"
#include "values/number.h"
#include "values/short_roads.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>

namespace {

using test_support::MemoryJob;
namespace layout = sortjob::job_layout;

// The result writer's steps one statement at a time, the general road alone: the comparison by
// compare_numbers, the selection, the slot by round_to_integer, write_line and the index by
// add_numbers.
void write_by_the_general_road(sortjob::Job& job) {
    machine::System& sys = job.sys;
    machine::statement(sys, 290, 2);
    job.set_number(layout::kWriteLimit, job.number(layout::kEntryCount));
    machine::statement(sys, 290, 3);
    job.set_number(layout::kWriteIndex, job.number(job.constants.one));
    for (;;) {
        machine::statement(sys, 290, 4);
        if (values::compare_numbers(job.number(layout::kWriteIndex), job.number(layout::kWriteLimit)) > 0)
            return;
        machine::statement(sys, 290, 5);
        sys.writer.select_output_channel(1);
        machine::statement(sys, 290, 6);
        sys.writer.write_line(sortjob::entry_slot(values::round_to_integer(job.number(layout::kWriteIndex))));
        machine::statement(sys, 290, 7);
        job.set_number(layout::kWriteIndex,
                       values::add_numbers(job.number(layout::kWriteIndex), job.number(job.constants.one)));
    }
}

// Entries of 0 to 13 characters and now and then of 60 to 200, quoted so that they may hold commas
// and blanks; none holds a quote.
std::string entries_of(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::string bytes;
    for (int k = 0; k < count; ++k) {
        std::size_t length = random() % 14;
        if (random() % 12 == 0) length = 60 + random() % 141;
        std::string entry(length, ' ');
        for (char& c : entry)
            c = "ab ,\t\x01\xff"[random() % 7];
        bytes += "\"" + entry + "\"\r\n";
    }
    return bytes + "\x1A";
}

struct WriteCase {
    const char* what;
    std::string input;
    std::optional<std::uint32_t> full_at = std::nullopt;
};

// The whole output by the result writer, its runs of short roads wherever they are taken, against the
// general road alone, after the same load: both must end with the same data area (the index and limit
// as their Numbers, the channel's record with its buffer, fill and column), selection, statement
// position, record writes, records and ErrorCode, also once all channels are closed. Boundaries: the
// job's inputs of two and of ten characters a line; entries of 0 to 200 characters, empty ones among
// them, so that lines end at every place of a record and cross into the next; no entry at all; a disk
// that runs full at the first record or after a few, while lines cross a record's end. The writer
// runs with the short roads on, the general road as the build has them; where the disk does not fill,
// the whole output is one run, which goes on across every record's end.
TEST(ResultWriter, TheRunsOfShortRoadsEndAsTheGeneralRoad) {
    std::mt19937 random(3);
    std::string two, ten;
    for (int k = 0; k < 4000; ++k)
        two += std::string{static_cast<char>('!' + random() % 11), static_cast<char>('a' + random() % 26)} +
               "\r\n";
    for (int k = 0; k < 1499; ++k)
        ten += std::string(10, static_cast<char>('a' + random() % 26)) + "\r\n";
    const WriteCase cases[] = {
        {"two characters a line", two + "\x1A"},
        {"ten characters a line", ten + "\x1A"},
        {"entries of 0 to 200 characters", entries_of(1, 600)},
        {"other entries", entries_of(2, 600)},
        {"no entry", "\x1A"},
        {"a disk that runs full", entries_of(3, 600), 5},
        {"a disk full at the first record", two + "\x1A", 0},
        {"a disk full after records of lines of two", two + "\x1A", 7},
        {"a disk full after records of lines of ten", ten + "\x1A", 11},
        {"a disk full after records of long lines", entries_of(4, 600), 20},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryJob roads(c.input);
        MemoryJob general(c.input);
        for (MemoryJob* m : {&roads, &general}) {
            ASSERT_EQ(m->code_of([&] {
                sortjob::load_entries(*m->job, values::TextDescriptor{layout::kInputName});
            }),
                      0);
            sortjob::open_output(*m->job, values::TextDescriptor{layout::kOutputName});
            m->disk.full_at = c.full_at;
        }
        ASSERT_TRUE(roads.state() == general.state());
        const std::uint64_t runs = values::short_roads::taken(values::short_roads::Road::WriterRun);
        int code = 0;
        {
            const test_support::ShortRoadsSetTo on(true);
            code = roads.code_of([&] { sortjob::write_entries(*roads.job); });
        }
        const bool any = values::round_to_integer(roads.job->number(layout::kEntryCount)) != 0;
        if (!c.full_at) {
            EXPECT_EQ(values::short_roads::taken(values::short_roads::Road::WriterRun) - runs, any ? 1u : 0u);
        }
        EXPECT_EQ(code, c.full_at ? control::error::kDiskFull : 0);
        EXPECT_EQ(general.code_of([&] { write_by_the_general_road(*general.job); }), code);
        EXPECT_TRUE(roads.state() == general.state());
        EXPECT_EQ(roads.sys.position, general.sys.position);
        for (MemoryJob* m : {&roads, &general})
            m->code_of([&] { m->sys.channels.close_all_channels(); });
        EXPECT_TRUE(roads.state() == general.state()) << "after closing";
        EXPECT_EQ(roads.disk.written.empty(), c.full_at == 0u);
    }
}

} // namespace
