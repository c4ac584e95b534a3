#include "sortjob/entry_loader.h"

#include "machine/machine_hooks.h"
#include "values/short_roads.h"
#include "values/text.h"

namespace sortjob {

void load_entries(Job& job, values::TextDescriptor input_name) {
    machine::System& sys = job.sys;
    machine::statement(sys, 10, 18);
    sys.channels.open_channel(1, input_name, 0);
    // N is a whole number below the table's size (0 at the start) and the constant 1 never changes:
    // then N + 1 is exact and rounds to itself, so the count is kept as an integer beside the Number
    // stored for it, which is the one add_numbers gives. Any other N takes the Numbers' way.
    std::int32_t count = 0;
    const bool whole = values::short_roads::enabled() &&
                       values::whole_number(job.number(job_layout::EntryCount), count) && count >= 0 &&
                       count < kEntrySlots;
    if (whole) values::short_roads::note(values::short_roads::Road::LoaderIntegerCount);
    for (;;) {
        machine::statement(sys, 70, 1);
        // The short road, where the items lie whole in the record and neither the statements to their
        // assignments nor the polls between them can fail or take anything: the state, the count and
        // the position end as the general road below leaves them after the last of them. A signal
        // that comes while they are loaded is taken at the next statement, as if it came then.
        if (whole && count + 1 < kEntrySlots && machine::nothing_to_poll(sys)) {
            if (const std::size_t loaded = sys.reader.load_plain_items(
                    1, entry_slot(count + 1), static_cast<std::size_t>(kEntrySlots - 1 - count));
                loaded != 0) {
                count += static_cast<std::int32_t>(loaded);
                job.set_number(job_layout::EntryCount,
                               values::number_from_integer(static_cast<std::int16_t>(count)));
                sys.position = control::statement_at(70, 5);
                continue;
            }
        }
        if (sys.reader.at_end_of_data(1) == -1) {
            machine::statement(sys, 70, 2);
            sys.channels.close_channel(1);
            return;
        }
        machine::statement(sys, 70, 3);
        if (whole)
            job.set_number(job_layout::EntryCount,
                           values::number_from_integer(static_cast<std::int16_t>(++count)));
        else
            job.set_number(job_layout::EntryCount, values::add_numbers(job.number(job_layout::EntryCount),
                                                                       job.number(job.constants.one)));
        machine::statement(sys, 70, 4);
        sys.reader.select_input_channel(1);
        const values::TextDescriptor item = sys.reader.read_item();
        machine::statement(sys, 70, 5);
        const int slot = whole ? count : values::round_to_integer(job.number(job_layout::EntryCount));
        // The table ends at slot 5000: an item beyond it is refused rather than stored past the end.
        if (slot >= kEntrySlots) control::raise_error(control::error::SubscriptOutOfRange);
        values::assign_text(job.area(), entry_slot(slot), item);
    }
}

} // namespace sortjob
