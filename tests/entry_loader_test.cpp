#include "control/failure.h"
#include "sortjob/entry_loader.h"
#include "tests/models/memory_job.h"
#include "tests/support/short_roads_switch.h"
#include "values/number.h"
#include "values/short_roads.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::MemoryJob;
using values::short_roads::Road;
namespace layout = sortjob::job_layout;

// The loader's steps one statement at a time, the general road alone: the end test, the count by
// add_numbers, the selection, read_item, the slot by round_to_integer and assign_text.
void load_by_the_general_road(sortjob::Job& job, values::TextDescriptor input_name) {
    machine::System& sys = job.sys;
    machine::statement(sys, 10, 18);
    sys.channels.open_channel(1, input_name, 0);
    for (;;) {
        machine::statement(sys, 70, 1);
        if (sys.reader.at_end_of_data(1) == -1) {
            machine::statement(sys, 70, 2);
            sys.channels.close_channel(1);
            return;
        }
        machine::statement(sys, 70, 3);
        job.set_number(layout::kEntryCount,
                       values::add_numbers(job.number(layout::kEntryCount), job.number(job.constants.one)));
        machine::statement(sys, 70, 4);
        sys.reader.select_input_channel(1);
        const values::TextDescriptor item = sys.reader.read_item();
        machine::statement(sys, 70, 5);
        const int slot = values::round_to_integer(job.number(layout::kEntryCount));
        if (slot >= sortjob::kEntrySlots) control::raise_error(control::error::kSubscriptOutOfRange);
        values::assign_text(job.area(), sortjob::entry_slot(slot), item);
    }
}

std::string lines_of(unsigned seed, int count, int length) {
    std::mt19937 random(seed);
    std::string bytes;
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < length; ++i) {
            char c = 0;
            do
                c = static_cast<char>(0x21 + random() % 94);
            while (c == '"' || c == ',');
            bytes += c;
        }
        bytes += "\r\n";
    }
    return bytes;
}

struct LoadCase {
    const char* what;
    std::string bytes;
    int error = 0;
    // Where the lines split evenly into records, the records: each is loaded by one run, asked for
    // again once the end test has read the record, and no item is read by the general road.
    std::uint64_t whole_records = 0;
};

// The whole load by the loader, its runs of short roads wherever they are taken, against the general
// road alone, from the same start: both must end with the same data area (entries, blocks, the count
// N as its Number, the channel's record), item buffer, search state, selection, statement position,
// record reads and ErrorCode. Boundaries: the job's inputs of two and of ten characters a line; items
// between commas, quoted, with tabs, blank and empty; the zero fill of a short last record; blanks
// before the end; the table's 5000 slots filled and one item more; a string area that runs full.
// The loader runs with the short roads on; the general road as the build has them.
TEST(EntryLoader, TheRunsOfShortRoadsEndAsTheGeneralRoad) {
    const std::string E = "\x1A";
    std::string mixed;
    for (int k = 0; k < 300; ++k)
        mixed += (k % 7 == 0    ? "\"q, " + std::to_string(k) + "\""
                  : k % 11 == 0 ? "\tt"
                                : std::to_string(k)) +
                 (k % 5 == 0   ? ",  ,"
                  : k % 3 == 0 ? ","
                               : "\r\n");
    const std::string empties(3990 * 2, ',');
    const LoadCase cases[] = {
        {"two characters a line", lines_of(1, 4000, 2) + E, 0, 4000 * 4 / 128},
        {"thirty characters a line", lines_of(8, 300, 30) + E, 0, 300 * 32 / 128},
        {"ten characters a line", lines_of(2, 1499, 10) + E},
        {"mixed items", mixed + E},
        {"the zero fill of the last record", lines_of(3, 100, 5)},
        {"blanks before the end", lines_of(4, 100, 3) + "   " + E, control::error::kInputPastEnd},
        {"the table's 5000 slots", empties.substr(0, 3990) + lines_of(5, 1010, 1) + E},
        {"one item more than the table holds", empties.substr(0, 3990) + lines_of(6, 1011, 1) + E,
         control::error::kSubscriptOutOfRange},
        {"a full string area", lines_of(7, 4900, 2) + E, control::error::kOutOfStringSpace},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryJob roads(c.bytes);
        MemoryJob general(c.bytes);
        ASSERT_TRUE(roads.state() == general.state());
        const values::TextDescriptor name{layout::kInputName};
        const std::uint64_t read = values::short_roads::taken(Road::PlainItem);
        const std::uint64_t runs = values::short_roads::taken(Road::LoaderRun);
        {
            const test_support::ShortRoadsSetTo on(true);
            EXPECT_EQ(roads.code_of([&] { sortjob::load_entries(*roads.job, name); }), c.error);
        }
        if (c.whole_records != 0) {
            EXPECT_EQ(values::short_roads::taken(Road::PlainItem), read)
                << "an item read by the general road";
            EXPECT_EQ(values::short_roads::taken(Road::LoaderRun) - runs, c.whole_records);
        }
        EXPECT_EQ(general.code_of([&] { load_by_the_general_road(*general.job, name); }), c.error);
        EXPECT_TRUE(roads.state() == general.state());
        EXPECT_EQ(roads.sys.position, general.sys.position);
        EXPECT_EQ(values::round_to_integer(roads.job->number(layout::kEntryCount)),
                  values::round_to_integer(general.job->number(layout::kEntryCount)));
        EXPECT_TRUE(roads.sys.strings.invariant_holds());
    }
}

// Where a run of the loader uses up its record to the last byte, the end test reads the next record
// and a run takes that one from its first item: on lines of two characters, which fill each record
// exactly, every record is loaded by one run and no item goes by the general road's read, and the
// load still ends as the general road's.
TEST(EntryLoader, ARunTakesTheRecordReadRightAfterTheOneItUsedUp) {
    const test_support::ShortRoadsSetTo roads(true); // the roads themselves are what is tested
    using values::short_roads::Road;
    const std::string bytes = lines_of(8, 4000, 2);
    ASSERT_EQ(bytes.size() % platform::kRecordSize, 0u);
    const std::string file = bytes + "\x1A"; // the stacks read it where it lies
    MemoryJob loader(file);
    MemoryJob general(file);
    const values::TextDescriptor name{layout::kInputName};
    const std::uint64_t runs = values::short_roads::taken(Road::LoaderRun);
    const std::uint64_t read_whole = values::short_roads::taken(Road::PlainItem);
    EXPECT_EQ(loader.code_of([&] { sortjob::load_entries(*loader.job, name); }), 0);
    EXPECT_EQ(values::short_roads::taken(Road::LoaderRun) - runs, bytes.size() / platform::kRecordSize)
        << "not one run for each record";
    EXPECT_EQ(values::short_roads::taken(Road::PlainItem), read_whole) << "an item went by the general read";
    EXPECT_EQ(general.code_of([&] { load_by_the_general_road(*general.job, name); }), 0);
    EXPECT_TRUE(loader.state() == general.state());
    EXPECT_EQ(values::round_to_integer(loader.job->number(layout::kEntryCount)), 4000);
}

} // namespace
