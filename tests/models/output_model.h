// An independent model of what a whole job makes of an input file: the items as the item reader cuts
// them, their order (unsigned bytes, a proper prefix first), the output file's bytes in whole 128-byte
// records with the end mark, and whether the job fits the string area. Shared by the floor, the soak and the
// item reader's fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace output_model {

inline constexpr std::size_t kRecordSize = 128;
inline constexpr std::size_t kMaxItem = 255;
inline constexpr std::size_t kMaxEntries = 5000;
inline constexpr unsigned char kEndMark = 0x1A;

// One item: where its bytes start in Items::arena and how many there are.
struct Span {
    std::uint32_t start;
    std::uint16_t length;
};

struct Items {
    std::string arena;
    std::vector<Span> spans;
    bool past_end = false; // the data ended before an item's first byte that is not a blank
    std::string_view view(std::size_t i) const {
        return std::string_view(arena).substr(spans[i].start, spans[i].length);
    }
};

// The byte stream a disk channel delivers: the file read in 128-byte records, a short last record
// padded with zero bytes, up to but not including the first end mark.
inline std::string_view data_of(std::string_view file, std::string& padded) {
    padded.assign(file);
    if (padded.size() % kRecordSize != 0) padded.append(kRecordSize - padded.size() % kRecordSize, '\0');
    std::size_t mark = padded.find(static_cast<char>(kEndMark));
    return std::string_view(padded).substr(0, mark == std::string::npos ? padded.size() : mark);
}

namespace detail {

class Cutter {
  public:
    explicit Cutter(std::string_view data) : data_(data) {}
    bool at_end() const { return pos_ >= data_.size(); }

    // Cuts the raw characters of the next item; false when the data ended before its first byte.
    bool next_raw(std::string& raw) {
        raw.clear();
        int b = read();
        while (b == ' ')
            b = read();
        if (b < 0) return false;
        quoted_ = b == '"';
        if (quoted_) {
            raw.push_back('"');
            b = read();
        }
        while (b >= 0) {
            if (quoted_ ? handle_quoted(b, raw) : handle_unquoted(b, raw)) return true;
            if (raw.size() == kMaxItem) return true;
            b = read();
        }
        return true;
    }

  private:
    int read() { return at_end() ? -1 : static_cast<unsigned char>(data_[pos_++]); }

    // True when the item has ended.
    bool handle_unquoted(int b, std::string& raw) {
        for (;;) {
            if (b == '\r') {
                after_carriage_return();
                return true;
            }
            if (b != '\n') break;
            // A line feed joins lines: it, the line feeds after it and one carriage return are dropped.
            do
                b = read();
            while (b == '\n');
            if (b == '\r') b = read();
            if (b < 0) return true;
        }
        if (b == ',') return true;
        if (b != 0) raw.push_back(static_cast<char>(b));
        return false;
    }

    bool handle_quoted(int b, std::string& raw) {
        if (b == '"') {
            after_closing_quote();
            return true;
        }
        if (b != 0) raw.push_back(static_cast<char>(b));
        return false;
    }

    void after_closing_quote() {
        int b = read();
        while (b == ' ')
            b = read();
        if (b < 0 || b == ',') return;
        if (b == '\r')
            after_carriage_return();
        else
            --pos_;
    }

    void after_carriage_return() {
        int b = read();
        if (b >= 0 && b != '\n') --pos_;
    }

    std::string_view data_;
    std::size_t pos_ = 0;
    bool quoted_ = false;
};

// The value of one item's raw characters: leading blanks, tabs and line feeds skipped, then either the
// quoted form up to the next quote, or up to the first comma with trailing blanks removed.
inline std::string_view value_of(std::string_view raw) {
    std::size_t i = raw.find_first_not_of(" \t\n");
    if (i == std::string_view::npos) return {};
    if (raw[i] == '"') {
        std::string_view rest = raw.substr(i + 1);
        return rest.substr(0, rest.find('"'));
    }
    std::string_view v = raw.substr(i);
    v = v.substr(0, v.find(','));
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    return v;
}

} // namespace detail

// Every item of the file, in order, as the loader reads them: one item each time the data is not at
// its end. Stops early with past_end when only blanks remained.
inline Items cut_items(std::string_view file) {
    std::string padded;
    detail::Cutter cutter(data_of(file, padded));
    Items items;
    std::string raw;
    while (!cutter.at_end()) {
        if (!cutter.next_raw(raw)) {
            items.past_end = true;
            break;
        }
        std::string_view value = detail::value_of(raw);
        items.spans.push_back(
            Span{static_cast<std::uint32_t>(items.arena.size()), static_cast<std::uint16_t>(value.size())});
        items.arena.append(value);
    }
    return items;
}

// Unsigned bytes, a proper prefix first.
inline bool comes_before(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// Appends bytes to a file through a 128-byte record buffer that is not cleared between records, then
// ends it with the end mark: the last record keeps the stale bytes of the one before.
class RecordWriter {
  public:
    void put(unsigned char b) {
        if (fill_ == kRecordSize) flush();
        buffer_[fill_++] = static_cast<char>(b);
    }
    void put(std::string_view bytes) {
        for (char c : bytes)
            put(static_cast<unsigned char>(c));
    }
    void line(std::string_view entry) {
        put(entry);
        put('\r');
        put('\n');
    }
    std::string close() {
        put(kEndMark);
        flush();
        return std::move(out_);
    }

  private:
    void flush() {
        out_.append(buffer_, kRecordSize);
        fill_ = 0;
    }
    char buffer_[kRecordSize] = {};
    std::size_t fill_ = 0;
    std::string out_;
};

// Bytes one entry of n characters takes in the string area: a header and the text rounded up to even;
// an empty entry takes none.
inline constexpr std::size_t block_cost(std::size_t n) {
    return n == 0 ? 0 : 2 + n + n % 2;
}

// Bytes left for the entries when the input and output names have these lengths: the full area less
// its closing word, the disk channel record, the rule text and the two names.
inline constexpr std::size_t entry_capacity(std::size_t input_name, std::size_t output_name) {
    return 18240 - 2 - 194 - block_cost(11) - block_cost(input_name) - block_cost(output_name);
}

// After loading, the working text and the largest marquee piece still need 20 bytes.
inline constexpr std::size_t kWorkingReserve = 20;

// The output file of a whole job on this input with names of these lengths, or nothing when the job
// must fail (only blanks before the end, more than 5000 items, or more text than the area holds).
inline std::optional<std::string> expected_output(std::string_view file, std::size_t input_name,
                                                  std::size_t output_name) {
    Items items = cut_items(file);
    if (items.past_end || items.spans.size() > kMaxEntries) return std::nullopt;
    std::size_t used = 0;
    for (const Span& s : items.spans)
        used += block_cost(s.length);
    if (used + kWorkingReserve > entry_capacity(input_name, output_name)) return std::nullopt;
    std::vector<std::string_view> entries;
    for (std::size_t i = 0; i < items.spans.size(); ++i)
        entries.push_back(items.view(i));
    std::stable_sort(entries.begin(), entries.end(), comes_before);
    RecordWriter writer;
    for (std::string_view e : entries)
        writer.line(e);
    return writer.close();
}

} // namespace output_model
