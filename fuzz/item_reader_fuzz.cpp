// The item reader on arbitrary file bytes, through the channel table and the disk file's records, on a
// disk held in memory: every item is read until the end of the data or an ErrorCode (62 at blanks
// before the end, 14 when the string area is full, 9 past the table's 5000 slots), each item equals
// the independent model's item at its place, and the string area's invariant holds afterwards. A twin
// stack loads the same entries by the loader's short road wherever it is taken, and must end every
// entry with the same data area, item buffer, search state, record reads and failures; a third loads
// them by runs of the short road wherever one is taken, and must end every run as the general road
// ends its last entry. All then write the entries back, the twin by the result writer's short road
// and the third by its runs wherever they are taken, and must end every line (every run) with the
// same records and record writes.
#include "control/failure.h"
#include "platform/pc/disk.h"
#include "tests/models/memory_channel_stack.h"
#include "tests/models/output_model.h"
#include "values/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "item reader: %s\n", what);
    std::abort();
}

struct Reader : test_support::MemoryChannelStack {
    using MemoryChannelStack::MemoryChannelStack;

    // Slot k of a table of 5000 entries, as the loader fills it.
    static values::TextDescriptor slot(std::size_t k) {
        return values::TextDescriptor{static_cast<values::Offset>(values::layout::kJobVariables + 4 * k)};
    }
};

// One entry as the loader's general road reads it into slot k: the end test, the selection, the read
// and the assignment. The item's bytes, or none at the end of the data.
std::optional<std::string> general_entry(Reader& r, std::size_t k) {
    if (r.reader.at_end_of_data(1) != 0) return std::nullopt;
    if (k > output_model::kMaxEntries) control::raise_error(control::error::kSubscriptOutOfRange);
    r.reader.select_input_channel(1);
    const values::TextDescriptor item = r.reader.read_item();
    const auto bytes = r.area.bytes(item);
    std::string text(bytes.begin(), bytes.end());
    values::assign_text(r.area, Reader::slot(k), item);
    return text;
}

// The same entry by the loader's short road wherever it is taken, else by the general one.
bool short_entry(Reader& s, std::size_t k) {
    if (k <= output_model::kMaxEntries && s.reader.load_plain_item(1, Reader::slot(k))) return true;
    return general_entry(s, k).has_value();
}

// Both roads must leave the same data area (every text, block, pool descriptor and channel record),
// item buffer, search state and record reads.
void require_twins(const Reader& r, const Reader& s) {
    require(std::memcmp(r.data.at(0), s.data.at(0), r.data.size()) == 0,
            "the short road's data area differs");
    require(r.buffer.bytes == s.buffer.bytes, "the short road's item buffer differs");
    require(r.area.search_start() == s.area.search_start() &&
                r.area.allocation_count() == s.area.allocation_count() &&
                r.area.lowest_free_hint() == s.area.lowest_free_hint(),
            "the short road's search state differs");
    require(r.disk.calls == s.disk.calls, "the short road's record transfers differ");
}

// The code that the call raised, 0 when none; every temporary is released after a failure.
template <typename F> int code_of(Reader& r, F&& f) {
    try {
        f();
    } catch (const control::Failure& failure) {
        r.area.release_all_temporaries();
        return failure.code;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const output_model::Items expected = output_model::cut_items(file);
    Reader r(file); // the general road
    Reader s(file); // the short road where it is taken
    Reader t(file); // runs of the short road where one is taken
    const std::uint8_t name[] = {'I', 'N'};
    for (Reader* u : {&r, &s, &t})
        u->table.open_channel(1, values::make_text(u->area, name), 0);
    std::size_t count = 0;
    std::size_t ahead = 0; // the entries of t's last run that r has not reached yet
    int code = 0;
    for (;;) {
        if (ahead == 0 && count < output_model::kMaxEntries)
            ahead = t.reader.load_plain_items(1, Reader::slot(count + 1), output_model::kMaxEntries - count);
        std::optional<std::string> item;
        code = code_of(r, [&] { item = general_entry(r, count + 1); });
        const int short_code = code_of(s, [&] { short_entry(s, count + 1); });
        require(short_code == code, "the short road's failure differs");
        require_twins(r, s);
        if (ahead != 0) {
            require(code == 0 && item.has_value(), "a run loaded an entry that the general road does not");
            if (--ahead == 0) require_twins(r, t);
        } else {
            require(code_of(t, [&] { general_entry(t, count + 1); }) == code, "the run's failure differs");
            require_twins(r, t);
        }
        if (code != 0) {
            ++count;
            break;
        }
        if (!item) break;
        ++count;
        require(count <= expected.spans.size(), "more items than the model has");
        require(*item == expected.view(count - 1), "an item differs from the model's");
    }
    require(r.area.invariant_holds(), "string area invariant");
    require(r.area.temporaries_alive() == 0, "a temporary left alive");
    switch (code) {
    case 0:
        require(count == expected.spans.size() && !expected.past_end,
                "the data ended before the model's did");
        break;
    case control::error::kInputPastEnd:
        require(expected.past_end && count == expected.spans.size() + 1, "62 where the model reads on");
        break;
    case control::error::kOutOfStringSpace:
        require(count <= expected.spans.size(), "14 after the last item");
        break;
    case control::error::kSubscriptOutOfRange:
        require(expected.spans.size() > output_model::kMaxEntries, "the table's end before its 5000 slots");
        break;
    default:
        require(false, "an unexpected ErrorCode");
    }
    // The entries loaded, written back on channel 1 the result writer's three ways, the short road
    // and its runs wherever they are taken, with the same records, record writes and data area after
    // every line and every run.
    const std::size_t loaded = code == 0 ? count : count - 1;
    const std::uint8_t output[] = {'O', 'U', 'T'};
    // A full string area has no room for the output's name: then neither writes.
    std::array<int, 3> opened{};
    for (std::size_t i = 0; Reader * u : {&r, &s, &t}) {
        u->table.close_channel(1);
        opened[i++] = code_of(*u, [&] { u->table.open_channel(1, values::make_text(u->area, output), 1); });
    }
    require(opened[0] == opened[1] && opened[0] == opened[2], "the twins' outputs opened differently");
    const auto general_line = [](Reader& u, std::size_t k) {
        return code_of(u, [&] {
            u.writer.select_output_channel(1);
            u.writer.write_line(Reader::slot(k));
        });
    };
    ahead = 0;
    for (std::size_t k = 1; opened[0] == 0 && k <= loaded; ++k) {
        if (ahead == 0) ahead = t.writer.write_plain_lines(1, Reader::slot(k), loaded - k + 1);
        const int by_general = general_line(r, k);
        const int by_short = code_of(s, [&] {
            if (s.writer.write_plain_line(1, Reader::slot(k))) return;
            s.writer.select_output_channel(1);
            s.writer.write_line(Reader::slot(k));
        });
        require(by_general == by_short, "the short road's write failure differs");
        require_twins(r, s);
        require(r.disk.written == s.disk.written, "the short road's records differ");
        if (ahead != 0) {
            require(by_general == 0, "a run wrote a line that the general road fails on");
            if (--ahead != 0) continue;
        } else {
            require(general_line(t, k) == by_general, "the run's write failure differs");
        }
        require_twins(r, t);
        require(r.disk.written == t.disk.written, "the run's records differ");
    }
    for (Reader* u : {&r, &s, &t})
        u->table.close_all_channels();
    require(r.disk.written == s.disk.written, "the short road's last record differs");
    require(r.disk.written == t.disk.written, "the run's last record differs");
    return 0;
}
