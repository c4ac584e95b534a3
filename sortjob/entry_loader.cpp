#include "sortjob/entry_loader.h"

#include "machine/machine_hooks.h"
#include "values/short_roads.h"
#include "values/text.h"

namespace sortjob {
namespace {

using machine::statement;

// The loop's end test: at the end of the data the channel is closed and the loop ends.
bool data_ended(machine::System& sys) {
    if (sys.reader.at_end_of_data(1) != -1) return false;
    statement(sys, 70, 2);
    sys.channels.close_channel(1);
    return true;
}

// The loop's read, from its statement on.
values::TextDescriptor next_item(machine::System& sys) {
    statement(sys, 70, 4);
    sys.reader.select_input_channel(1);
    return sys.reader.read_item();
}

// The table ends at slot 5000: an item beyond it is refused rather than stored past the end.
void store_entry(Job& job, int slot, values::TextDescriptor item) {
    if (slot >= kEntrySlots) control::raise_error(control::error::kSubscriptOutOfRange);
    values::assign_text(job.area(), entry_slot(slot), item);
}

// The short road over the loop's statements from the end test on, where the items lie whole in the
// record and neither the statements to their assignments nor the polls between them can fail or take
// anything: the state, the count and the position end as the loop's statements leave them after the
// last of them. A request to end that comes while they are loaded is taken at the next statement, as
// if it came then. False, with nothing changed, where no item is loaded so.
bool load_run(Job& job, std::int32_t& count) {
    machine::System& sys = job.sys;
    if (count + 1 >= kEntrySlots || !machine::nothing_to_poll(sys)) return false;
    const std::size_t loaded = sys.reader.load_plain_items(1, entry_slot(count + 1),
                                                           static_cast<std::size_t>(kEntrySlots - 1 - count));
    if (loaded == 0) return false;
    count += static_cast<std::int32_t>(loaded);
    job.set_number(job_layout::kEntryCount, values::number_from_integer(static_cast<std::int16_t>(count)));
    sys.position = control::statement_at(70, 5);
    return true;
}

// The loop with N held as an integer, beside the Number stored for it, which is the one add_numbers
// gives: N is a whole number below the table's size and the constant 1 never changes, so N + 1 is
// exact and rounds to itself.
void load_counted(Job& job, std::int32_t count) {
    machine::System& sys = job.sys;
    // Right after a run the road would stop where the run stopped: at an item it does not take, a
    // block it cannot cut or the table's end. It is asked again once the state has moved on.
    bool after_run = false;
    for (;;) {
        statement(sys, 70, 1);
        if (!after_run && load_run(job, count)) {
            after_run = true;
            continue;
        }
        // The end test reads the next record where the last one is used up, and its answer stays the
        // same when the road asks again: the road may take the items from there on. Elsewhere it would
        // stop where it stopped before.
        const bool next_record = sys.reader.buffer_used_up(1);
        if (data_ended(sys)) return;
        after_run = next_record && load_run(job, count);
        if (after_run) continue;
        statement(sys, 70, 3);
        job.set_number(job_layout::kEntryCount,
                       values::number_from_integer(static_cast<std::int16_t>(++count)));
        const values::TextDescriptor item = next_item(sys);
        statement(sys, 70, 5);
        store_entry(job, count, item);
    }
}

// The loop with N as a Number, every sum and rounding where it may fail.
void load_by_numbers(Job& job) {
    machine::System& sys = job.sys;
    for (;;) {
        statement(sys, 70, 1);
        if (data_ended(sys)) return;
        statement(sys, 70, 3);
        job.set_number(job_layout::kEntryCount, values::add_numbers(job.number(job_layout::kEntryCount),
                                                                    job.number(job.constants.one)));
        const values::TextDescriptor item = next_item(sys);
        statement(sys, 70, 5);
        store_entry(job, values::round_to_integer(job.number(job_layout::kEntryCount)), item);
    }
}

} // namespace

void load_entries(Job& job, values::TextDescriptor input_name) {
    machine::System& sys = job.sys;
    statement(sys, 10, 18);
    sys.channels.open_channel(1, input_name, 0);
    std::int32_t count = 0;
    if (values::short_roads::enabled() && values::whole_number(job.number(job_layout::kEntryCount), count) &&
        count >= 0 && count < kEntrySlots) {
        values::short_roads::note(values::short_roads::Road::LoaderIntegerCount);
        load_counted(job, count);
    } else {
        load_by_numbers(job);
    }
}

} // namespace sortjob
