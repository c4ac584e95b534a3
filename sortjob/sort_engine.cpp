#include "sortjob/sort_engine.h"

#include "machine/machine_hooks.h"
#include "sortjob/progress_marquee.h"
#include "values/short_roads.h"
#include "values/text.h"

#include <cassert>

namespace sortjob {
namespace {

using machine::quiet_statement;
using machine::statement;

// The working values are whole numbers from -1 to 5001, so every sum, difference and comparison is
// exact; they are held as integers while the sort runs and stored as Numbers when it ends.
struct SortState {
    int s, l, r, i, j, k;
};

class Sorter {
  public:
    explicit Sorter(Job& job)
        : job_(job), sys_(job.sys), area_(job.sys.strings), data_(job.sys.data),
          entries_(job.sys.data.at(job_layout::kEntries)) {}

    void run() {
        start();
        if (loud_ == 0) values::short_roads::note(values::short_roads::Road::QuietScan);
        sort();
        settle_marquee(job_);
        store_state();
        job_.counters.comparisons += comparisons_;
    }

  private:
    // A split goes straight on with the part it kept; only a range finished by the insertion pass
    // makes room for the next saved one.
    void sort() {
        for (;;) {
            if (choose_pass()) {
                partition();
                continue;
            }
            insertion_pass();
            if (!take_next_range()) break;
        }
    }
    bool less(int a, int b) {
        counted_comparison();
        return compare(locate(a), locate(b)) < 0;
    }
    // An entry's length and bytes, read straight from the table: entries are variables, never
    // temporaries, so a comparison releases nothing, and the whole table lies below the top of the
    // data area, so its offsets need no 16-bit wrap.
    struct Located {
        std::uint16_t length;
        const std::uint8_t* bytes;
    };
    Located locate(int slot) const {
        assert(slot >= 0 && slot < kEntrySlots && "entry slots lie in the table");
        const std::uint8_t* descriptor = entries_ + 4 * slot;
        return {word_at(descriptor), data_.at(word_at(descriptor + 2))};
    }
    static int compare(const Located& a, const Located& b) {
        return values::compare_located(a.length, a.bytes, b.length, b.bytes);
    }
    // The scans ask only which side of the pivot an entry lies on: compare's sign, without the
    // three-way result.
    static bool after(const Located& a, const Located& b) {
        return values::sorts_after(a.length, a.bytes, b.length, b.bytes);
    }
    // after(pivot, entry) and after(entry, pivot) for a scan's pivot, given its first byte and a mask
    // of 0xFFFF where it has one (0 where it is empty). The polling scans compare in full; the quiet
    // ones take the short road: an entry whose first byte differs from the pivot's is placed by that
    // byte alone, the pivot's held in a register, and against an empty pivot every entry is compared
    // in full. (The mask, rather than a test of the pivot's length, gives the shorter loop.)
    struct Pivot {
        Located located;
        std::uint8_t first;
        std::uint16_t mask;
    };
    static Pivot pivot_of(const Located& located) {
        return located.length != 0 ? Pivot{located, located.bytes[0], 0xFFFF} : Pivot{located, 0, 0};
    }
    template <bool Events> static bool after_pivot(const Pivot& pivot, const Located& entry) {
        if constexpr (!Events)
            if ((entry.length & pivot.mask) != 0 && entry.bytes[0] != pivot.first)
                return pivot.first > entry.bytes[0];
        return after(pivot.located, entry);
    }
    template <bool Events> static bool pivot_after(const Located& entry, const Pivot& pivot) {
        if constexpr (!Events)
            if ((entry.length & pivot.mask) != 0 && entry.bytes[0] != pivot.first)
                return entry.bytes[0] > pivot.first;
        return after(entry, pivot.located);
    }
    static std::uint16_t word_at(const std::uint8_t* p) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    // A sort that exchanges nothing changes no cell for a long time; every few thousand comparisons
    // the display gets a turn, so that the working screen drawn just before it reaches the terminal.
    static constexpr std::uint64_t kIdleMask = 0xFFF; // a turn every 4,096 comparisons
    void counted_comparison() {
        if ((++comparisons_ & kIdleMask) == 0) idle();
    }
    // The display's turn sees the marquee's last row.
    void idle() {
        settle_marquee(job_);
        sys_.screen.idle();
    }
    void exchange(int a, int b) {
        ++job_.counters.exchanges;
        values::exchange_text(area_, entry_slot(a), entry_slot(b));
    }
    void partition_exchange(std::uint16_t line) {
        step_marquee_from(job_, line);
        ++job_.counters.partition_exchanges;
        exchange(st_.i, st_.j);
    }
    void save_range(int lower, int upper) {
        store(lower_bound_slot(st_.s), lower);
        store(upper_bound_slot(st_.s), upper);
        if (st_.s > job_.counters.greatest_depth) job_.counters.greatest_depth = st_.s;
    }
    void store(values::Offset at, int value) {
        job_.set_number(at, values::number_from_integer(static_cast<std::int16_t>(value)));
    }
    int load(values::Offset at) { return values::round_to_integer(job_.number(at)); }

    void start() {
        statement(sys_, 90, 8);
        st_.s = 1;
        st_.l = 1;
        st_.r = values::round_to_integer(job_.number(job_layout::kEntryCount));
        save_range(1, st_.r);
        statement(sys_, 90, 9);
        sys_.screen.set_cursor({23, 1});
        sys_.screen.select_screen_output();
        sys_.screen.print_line(job_.constants.second_credit);
    }

    // True when the range is split by a partition pass, false when it goes to the insertion pass.
    bool choose_pass() {
        statement(sys_, 100, 1);
        if (st_.r - st_.l < 9) return false;
        statement(sys_, 100, 2);
        st_.i = st_.l;
        st_.j = st_.r;
        return true;
    }

    void partition() {
        while (scan_down()) {
            partition_exchange(170);
            if (!advance_i() || !scan_up()) break;
            partition_exchange(210);
            if (!retreat_j()) break;
        }
        split();
    }

    // The two scans of a partition pass, the sort's inner loops, with the scan positions and the count
    // in locals. The pivot stays put while a scan runs (it moves only by the exchange that ends the
    // scan), and no text is made and no job code runs meanwhile, so its bytes are located once. A
    // request to end leaves from the poll, after which nothing reads the locals.

    // Nothing in a scan posts an event, so only an event found pending on entry needs the full poll
    // at every statement. Without one, all that can come is a request to end, from outside and at any
    // moment: the scan looks for it at each display turn, which is as if it came a few thousand
    // comparisons later, and its loop keeps no test of it.
    // With the short roads off every scan polls at each statement. The switch is read once, for it is
    // set before a job starts, and folded into the one test of the events.
    bool scan_down() { return (sys_.events.pending | loud_) == 0 ? scan_down<false>() : scan_down<true>(); }
    bool scan_up() { return (sys_.events.pending | loud_) == 0 ? scan_up<false>() : scan_up<true>(); }
    template <bool Events> void scan_statement(std::uint16_t line, std::uint16_t index) {
        if constexpr (Events) quiet_statement(sys_, line, index);
    }
    // The display's turn within the scan's comparison statement.
    template <bool Events> void scan_turn(std::uint16_t line) {
        idle();
        if constexpr (!Events) machine::quiet_statement_without_events(sys_, line, 1);
    }

    // With the pivot in slot i, j moves down until an entry below the pivot is found (true: they are
    // exchanged) or the scans meet (false, with j = i + 1).
    template <bool Events> bool scan_down() {
        const int i = st_.i;
        int j = st_.j;
        std::uint64_t count = comparisons_;
        const Pivot pivot = pivot_of(locate(i));
        bool found = false;
        for (;;) {
            scan_statement<Events>(120, 1);
            if ((++count & kIdleMask) == 0) scan_turn<Events>(120);
            if (after_pivot<Events>(pivot, locate(j))) {
                found = true;
                break;
            }
            scan_statement<Events>(130, 1);
            if (--j > i) continue;
            scan_statement<Events>(150, 1);
            ++j;
            break;
        }
        st_.j = j;
        comparisons_ = count;
        return found;
    }

    // With the pivot in slot j, i moves up until an entry above the pivot is found (true: they are
    // exchanged) or the scans meet (false, with j = i + 1).
    template <bool Events> bool scan_up() {
        int i = st_.i;
        int j = st_.j;
        std::uint64_t count = comparisons_;
        const Pivot pivot = pivot_of(locate(j));
        bool found = false;
        for (;;) {
            scan_statement<Events>(180, 1);
            if ((++count & kIdleMask) == 0) scan_turn<Events>(180);
            if (pivot_after<Events>(locate(i), pivot)) {
                found = true;
                break;
            }
            scan_statement<Events>(190, 1);
            if (j > ++i) continue;
            scan_statement<Events>(190, 2);
            ++j;
            break;
        }
        st_.i = i;
        st_.j = j;
        comparisons_ = count;
        return found;
    }

    // j = j - 1; false when the scans have met (then j = i + 1).
    bool retreat_j() {
        quiet_statement(sys_, 130, 1);
        --st_.j;
        if (st_.j > st_.i) return true;
        quiet_statement(sys_, 150, 1);
        ++st_.j;
        return false;
    }

    // i = i + 1; false when the scans have met (then j = i + 1).
    bool advance_i() {
        quiet_statement(sys_, 190, 1);
        ++st_.i;
        if (st_.j > st_.i) return true;
        quiet_statement(sys_, 190, 2);
        ++st_.j;
        return false;
    }

    void split() {
        statement(sys_, 220, 1);
        ++st_.s;
        statement(sys_, 220, 2);
        if (st_.i - st_.l < st_.r - st_.j) {
            save_range(st_.j, st_.r);
            st_.r = st_.i;
        } else {
            save_range(st_.l, st_.i);
            st_.l = st_.j;
        }
    }

    void insertion_pass() {
        statement(sys_, 230, 1);
        if (st_.r - st_.l + 1 == 1) return;
        for (st_.i = st_.l + 1; st_.i <= st_.r; ++st_.i) {
            quiet_statement(sys_, 230, 2);
            for (st_.j = st_.l; st_.j <= st_.i - 1; ++st_.j) {
                quiet_statement(sys_, 260, 1);
                st_.k = st_.i - st_.j + st_.l - 1;
                if (!less(st_.k + 1, st_.k)) break;
                quiet_statement(sys_, 260, 2);
                exchange(st_.k + 1, st_.k);
            }
        }
    }

    // False when the range taken was the bottom entry: the sort is finished.
    bool take_next_range() {
        statement(sys_, 270, 1);
        st_.l = load(lower_bound_slot(st_.s));
        st_.r = load(upper_bound_slot(st_.s));
        --st_.s;
        statement(sys_, 270, 2);
        return st_.s != 0;
    }

    void store_state() {
        store(job_layout::kDepth, st_.s);
        store(job_layout::kLower, st_.l);
        store(job_layout::kUpper, st_.r);
        store(job_layout::kScanI, st_.i);
        store(job_layout::kScanJ, st_.j);
        store(job_layout::kInsertK, st_.k);
    }

    Job& job_;
    machine::System& sys_;
    values::StringArea& area_;
    const values::DataArea& data_;
    const std::uint8_t* entries_; // the entry table's first descriptor
    SortState st_{};
    const std::uint32_t loud_ = values::short_roads::enabled() ? 0 : 1;
    std::uint64_t comparisons_ = 0; // counted here, where the loop keeps it close, and added at the end
};

// The sorter lives in a function of its own, apart from the scope below: the compiler would otherwise
// prepare for the scope's ending inside the scans, keeping fewer of their values in registers.
[[gnu::noinline]] void run_sorter(Job& job) {
    Sorter(job).run();
}

} // namespace

// The marquee's effects wait while only the sort runs; whatever ends it, a failure or a request to end
// included, unwinds through the scope, which makes them.
void sort_entries(Job& job) {
    const WaitingSteps waiting(job);
    run_sorter(job);
}

} // namespace sortjob
