#include "channels/plain_item.h"
#include "tests/models/memory_channel_stack.h"
#include "tests/models/output_model.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/short_roads_switch.h"
#include "values/string_area_roads.h"

#include <array>
#include <optional>
#include <random>
#include <vector>

namespace {

using channel_test::ChannelFixture;
using channel_test::error_of;

using ItemReaderTest = ChannelFixture;

struct ItemCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> items;
    int error = 0;
};

const std::string kE = "\x1A"; // the end mark

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// Bytes in, items out. Boundaries: blanks, commas and quotes around items; the three line ends
// (CR LF, CR alone, LF alone) and runs of them; zero bytes; the end mark before, inside and after
// items; the zero fill of a short last record; the 255-character cut, quoted (254 after the quote)
// and unquoted; a line end split across two records; the data ending inside every state.
const ItemCase kItemCases[] = {
    {"comma and blank", "Smith, John\r\n" + kE, {"Smith", "John"}},
    {"quoted comma", "\"Smith, John\"\r\n" + kE, {"Smith, John"}},
    {"outer blanks trimmed", "  abc  \r\n" + kE, {"abc"}},
    {"quoted blanks kept", "\"  abc  \"\r\n" + kE, {"  abc  "}},
    {"quoted then more", "\"ab\"cd,ef\r\n" + kE, {"ab", "cd", "ef"}},
    {"blanks after quote, then comma", "\"a\"   ,b" + kE, {"a", "b"}},
    {"line end after quote", "\"a\"\r\nb" + kE, {"a", "b"}},
    {"quote takes line ends", "\"a\r\nb\nc\"" + kE, {"a\r\nb\nc"}},
    {"empty line", "\r\n" + kE, {""}},
    {"blank line", "    \r\n" + kE, {""}},
    {"empty between commas", "a,,b\r\n" + kE, {"a", "", "b"}},
    {"comma at line end", "a,\r\nb" + kE, {"a", "", "b"}},
    {"quote inside item", "5\" disk\r\n" + kE, {"5\" disk"}},
    {"unclosed quote runs to the end", "\"abc\r\ndef" + kE, {"abc\r\ndef"}},
    {"unclosed quote cut at 254", "\"" + repeat('q', 300) + kE, {repeat('q', 254), repeat('q', 46)}},
    {"300 characters", repeat('x', 300) + "\r\n" + kE, {repeat('x', 255), repeat('x', 45)}},
    {"cut inside blanks",
     repeat('a', 250) + repeat(' ', 10) + repeat('b', 40) + kE,
     {repeat('a', 250), repeat('b', 40)}},
    {"255 then the end", repeat('x', 255) + kE, {repeat('x', 255)}},
    {"carriage return alone", "a\rb\r" + kE, {"a", "b"}},
    {"line feeds alone join lines", "a\nb\n" + kE, {"ab"}},
    {"line feeds then a carriage return", "a\n\n\n\r\nb" + kE, {"ab"}},
    {"joined lines cut at 255",
     repeat('x', 200) + "\n" + repeat('y', 100) + "\n" + kE,
     {repeat('x', 200) + repeat('y', 55), repeat('y', 45)}},
    {"leading tab removed, trailing tab kept", "\tabc\t\r\n" + kE, {"abc\t"}},
    {"tabs then a quote", "\t\"ab\"cd\r\n" + kE, {"ab"}},
    {"zero bytes dropped", std::string("a\0b,\0c\r\n", 8) + kE, {"ab", "c"}},
    {"zero bytes in quotes", std::string("\"a\0b\"", 5) + kE, {"ab"}},
    {"zero fill gives one more item", "abc\r\n", {"abc", ""}},
    {"whole record, no extra item", repeat('x', 126) + "\r\n", {repeat('x', 126)}},
    {"no line end at the end", "abc", {"abc"}},
    {"blanks before the end mark", "abc\r\n   " + kE, {"abc"}, 62},
    {"empty file", "", {}},
    {"end mark first", kE + "abc\r\n", {}},
    {"nothing after the end mark", "a" + kE + "b,c\r\n", {"a"}},
    {"end mark inside quotes", "\"ab" + kE + "cd\"", {"ab"}},
    {"comma right before the end", "a," + kE, {"a"}},
    {"carriage return at a record's end, line feed in the next",
     repeat('x', 127) + "\r\ny\r\n" + kE,
     {repeat('x', 127), "y"}},
    {"carriage return at a record's end, byte given back from the next",
     repeat('x', 127) + "\rz" + kE,
     {repeat('x', 127), "z"}},
    {"bytes 128 to 255", "\xE9t\xE9,\xFF\x80\r\n" + kE, {"\xE9t\xE9", "\xFF\x80"}},
};

TEST_F(ItemReaderTest, BytesInItemsOut) {
    for (const ItemCase& c : kItemCases) {
        SCOPED_TRACE(c.what);
        const Items got = items_of_file(c.bytes);
        EXPECT_EQ(got.items, c.items);
        EXPECT_EQ(got.error, c.error);
        EXPECT_TRUE(area.invariant_holds());
        EXPECT_EQ(area.temporaries_alive(), 0);
    }
}

TEST_F(ItemReaderTest, ManyRecords) {
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        expected.push_back("line" + std::to_string(i));
        bytes += expected.back() + "\r\n";
    }
    EXPECT_EQ(items_of_file(bytes + kE).items, expected);
}

// The same items at every place in the record: a filler line of 0 to 130 characters moves them
// across the record's end, so that each of their bytes (blanks before an item, its first and last
// byte, a comma, a carriage return and its line feed, the byte given back after a lone carriage
// return or a closing quote) falls once on a record's last byte and once on the next one's first.
// After each item the channel stands right behind the bytes that the item consumed.
TEST_F(ItemReaderTest, ItemsAtEveryPlaceInTheRecord) {
    struct Piece {
        std::string bytes; // what the item consumes
        std::string item;
    };
    const Piece pieces[] = {
        {"ab,", "ab"},
        {"cd\r\n", "cd"},
        {"  ef\r\n", "ef"},
        {"gh\r", "gh"},
        {"ij\r\n", "ij"},
        {"\"k,l\"  ,", "k,l"},
        {"\"u\"", "u"},
        {"v\r\n", "v"},
        {"mn\n\r\nop\r\n", "mnop"},
        {std::string("\0q\0r\r\n", 6), "qr"},
        {"\r\n", ""},
        {"\tst \r\n", "st"},
    };
    std::string body;
    for (const Piece& piece : pieces)
        body += piece.bytes;
    const auto position = [&] {
        const channels::Channel channel = *table.find_channel(1);
        return (channel.record_counter() - 1) * 128 + (channel.buffer_fill() - channel.bytes_left());
    };
    const auto next_item = [&] {
        reader.select_input_channel(1);
        const values::TextDescriptor item = reader.read_item();
        const std::string got = text(item);
        area.release_temporary(item);
        return got;
    };
    for (std::size_t filler = 0; filler <= 130; ++filler) {
        SCOPED_TRACE(filler);
        channel_test::write_file(root / "IN", repeat('x', filler) + "\r\n" + body + "y\r" + kE);
        open(1, "IN", 0);
        EXPECT_EQ(next_item(), repeat('x', filler));
        std::size_t consumed = filler + 2;
        for (const Piece& piece : pieces) {
            SCOPED_TRACE(piece.item);
            ASSERT_EQ(reader.at_end_of_data(1), 0);
            EXPECT_EQ(next_item(), piece.item);
            consumed += piece.bytes.size();
            EXPECT_EQ(position(), consumed);
        }
        EXPECT_EQ(next_item(), "y");
        EXPECT_EQ(table.find_channel(1)->buffer_fill(), 0)
            << "the end mark is read after the carriage return";
        EXPECT_EQ(reader.at_end_of_data(1), -1);
        table.close_channel(1);
    }
    EXPECT_TRUE(area.invariant_holds());
}

TEST_F(ItemReaderTest, TheEndTestLooksAtTheNextByteOnly) {
    // After an item ends at a comma, a line end or the 255th character, the end test is true exactly
    // when the end mark or nothing follows.
    struct Case {
        std::string bytes;
        bool at_end;
    };
    const Case cases[] = {
        {"a," + kE, true},
        {"a,b" + kE, false},
        {"a\r\n" + kE, true},
        {"a\r\n", false},
        {repeat('x', 126) + "\r\n", true},
        {repeat('x', 255) + kE, true},
        {repeat('x', 256), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        channel_test::write_file(root / "IN", c.bytes);
        open(1, "IN", 0);
        reader.select_input_channel(1);
        area.release_temporary(reader.read_item());
        EXPECT_EQ(reader.at_end_of_data(1), c.at_end ? -1 : 0);
        table.close_channel(1);
    }
}

TEST_F(ItemReaderTest, ReadingPastTheEndIsAnError) {
    channel_test::write_file(root / "IN", "a" + kE);
    open(1, "IN", 0);
    reader.select_input_channel(1);
    const values::TextDescriptor item = reader.read_item();
    EXPECT_EQ(text(item), "a");
    area.release_temporary(item);
    EXPECT_EQ(reader.at_end_of_data(1), -1);
    EXPECT_EQ(error_of([&] { reader.read_item(); }), 62);
    EXPECT_EQ(error_of([&] { reader.read_item(); }), 62) << "the channel stays at its end";
    EXPECT_EQ(area.temporaries_alive(), 0);
}

TEST_F(ItemReaderTest, RefusedChannels) {
    EXPECT_EQ(error_of([&] { reader.select_input_channel(1); }), 52);
    EXPECT_EQ(error_of([&] { reader.at_end_of_data(1); }), 52);
    open(2, "OUT", 1);
    EXPECT_EQ(error_of([&] { reader.at_end_of_data(2); }), 54);
    reader.select_input_channel(2);
    EXPECT_EQ(error_of([&] { reader.read_item(); }), 54);
    open(3, "KYBD:", 0);
    EXPECT_EQ(error_of([&] { reader.at_end_of_data(3); }), 5);
    open(4, "SCRN:", 1);
    EXPECT_EQ(error_of([&] { reader.at_end_of_data(4); }), 5);
    reader.select_input_channel(4);
    EXPECT_EQ(error_of([&] { reader.read_item(); }), 5);
}

TEST_F(ItemReaderTest, TheKeyboardGivesKeystrokesAndACarriageReturnEndsAnItem) {
    open(1, "KYBD:", 0);
    reader.select_input_channel(1);
    platform.keyboard.type("  ab,\"c d\" x\rnext\r");
    EXPECT_EQ(text(reader.read_item()), "ab");
    EXPECT_EQ(text(reader.read_item()), "c d");
    EXPECT_EQ(text(reader.read_item()), "x");
    EXPECT_EQ(text(reader.read_item()), "next");
    // No key can come: the break ends the reading with its message.
    EXPECT_THROW(reader.read_item(), control::BreakKey);
    EXPECT_NE(platform.screen_text().find("*Break*"), std::string::npos);
}

// Arbitrary bytes: nothing crashes or hangs, every item fits 255 bytes, and reading ends at the end
// of the data or with 62.
TEST_F(ItemReaderTest, ArbitraryBytes) {
    std::mt19937 random(7);
    const std::string alphabet = std::string("a ,\"\r\n\t\x1A", 8) + std::string(1, '\0');
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 700, '\0');
        for (char& c : bytes)
            c = random() % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
        const Items got = items_of_file(bytes);
        ASSERT_TRUE(got.error == 0 || got.error == 62) << got.error;
        ASSERT_LE(got.items.size(), bytes.size() + 1);
        for (const std::string& item : got.items)
            ASSERT_LE(item.size(), 255u);
        ASSERT_TRUE(area.invariant_holds());
    }
}

// The loader's short road (load_plain_item) against its general road (the end test, the selection,
// read_item and assign_text) from the same state, on two channel stacks over the same bytes in memory:
// where it is taken both must leave the same data area (texts, blocks, pool, channel record), item
// buffer, search state, selection and record reads, and where it declines it must change nothing.
// Reading the rest of the file the general way afterwards must then go the same on both.
// Boundaries: an item ended by a comma, by CR LF, by a CR and another byte, by a CR and the end mark;
// blanks before and after it; an item, a CR or a line feed on the record's last byte; an item that
// crosses into the next record; quotes, tabs, zero bytes and line feeds inside; the end of the data;
// a pool without a free temporary; a target that holds a block; a string area without room at its
// search start.
namespace twin {

using test_support::MemoryChannelStack;

values::TextDescriptor slot(int k) {
    return test_support::variable(k);
}

// The general road for slot k; the item's bytes or "<end>", or the ErrorCode.
std::string general_entry(MemoryChannelStack& s, int k) {
    try {
        if (s.reader.at_end_of_data(1) != 0) return "<end>";
        s.reader.select_input_channel(1);
        const values::TextDescriptor item = s.reader.read_item();
        const std::string text = test_support::text_of(s.area, item);
        values::assign_text(s.area, slot(k), item);
        return text;
    } catch (const control::Failure& failure) {
        s.area.release_all_temporaries();
        return "<" + std::to_string(failure.code) + ">";
    }
}

struct Snapshot {
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 256> buffer;
    values::Offset search, hint, selected;
    std::uint8_t count;
    std::vector<std::string> calls;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(MemoryChannelStack& s) {
    const std::optional<channels::Channel> selected = s.table.current();
    return {std::vector<std::uint8_t>(s.data.at(0), s.data.at(0) + s.data.size()),
            s.buffer.bytes,
            s.area.search_start(),
            s.area.lowest_free_hint(),
            selected ? selected->storage() : values::Offset{0},
            s.area.allocation_count(),
            s.disk.calls};
}

struct ShortRoadCase {
    const char* what;
    std::string bytes;
    int before;      // items read the general way first
    bool taken;      // whether the short road takes the next one
    int holding = 0; // 1: the target holds a block; 15: every temporary is alive; 2: the area is full
};

const std::string kX127(127, 'x');
const std::string kX120(120, 'x');

const ShortRoadCase kShortRoadCases[] = {
    {"comma", "ab,cd\r\n" + kE, 0, true},
    {"CR LF", "ab\r\ncd" + kE, 0, true},
    {"CR and another byte", "ab\rcd" + kE, 0, true},
    {"blanks before and after", "   ab   ,c" + kE, 0, true},
    {"second item of a line", "ab,cd\r\n" + kE, 1, true},
    {"bytes 128 to 255", "\xE9\xFF,a" + kE, 0, true},
    {"quote after the first byte", "5\" disk\r\n" + kE, 0, true},
    {"one character a line", "a\r\nb\r\nc\r\n" + kE, 2, true},
    {"CR then the end mark", "ab\r" + kE, 0, false},
    {"item on the record's last bytes", kX127 + "," + "abc\r\n" + kE, 1, false},
    {"CR on the record's last byte", kX120 + ",abcdef\r\nz" + kE, 1, false},
    {"line feed on the record's last byte", kX120 + ",abcde\r\nz" + kE, 1, true},
    {"crossing into the next record", kX120 + ",abcdefghij\r\n" + kE, 1, false},
    {"quoted", "\"ab\",c" + kE, 0, false},
    {"tab first", "\tab,c" + kE, 0, false},
    {"zero byte inside", std::string("a\0b,c", 5) + kE, 0, false},
    {"line feed inside", "a\nb\r\n" + kE, 0, false},
    {"empty item", ",a" + kE, 0, false},
    {"blank line", "   \r\na" + kE, 0, false},
    {"the end of the data", "a\r\n" + kE, 1, false},
    {"blanks before the end", "a\r\n   " + kE, 1, false},
    {"the zero fill of the last record", "a\r\n", 1, false},
    {"the target holds a block", "ab,cd" + kE, 0, false, 1},
    {"no free temporary", "ab,cd" + kE, 0, false, 15},
    {"no room at the search start", "ab,cd" + kE, 0, false, 2},
};

// Puts both stacks into the case's state.
void prepare(MemoryChannelStack& s, const ShortRoadCase& c) {
    const std::uint8_t name[] = {'I', 'N'};
    s.table.open_channel(1, values::make_text(s.area, name), 0);
    for (int k = 1; k <= c.before; ++k)
        general_entry(s, k);
    if (c.holding == 1)
        values::assign_text(s.area, slot(c.before + 1), test_support::make_text(s.area, "old"));
    if (c.holding == 15) {
        for (int k = 0; k < 15; ++k)
            test_support::make_text(s.area, "t");
    }
    if (c.holding == 2) {
        // A hole below a text, merged, then cut by a text of one character: the search start is left
        // on what remains of the hole, a free block without data bytes, so the item's block is found
        // further up.
        values::assign_text(s.area, slot(100), test_support::make_text(s.area, std::string(4, 'h')));
        values::assign_text(s.area, slot(101), test_support::make_text(s.area, std::string(40, 'k')));
        s.area.free_block(slot(100));
        s.data.set_word(slot(100).offset, 0);
        s.data.set_word(static_cast<values::Offset>(slot(100).offset + 2), 0);
        s.area.merge_free_blocks();
        values::assign_text(s.area, slot(102), test_support::make_text(s.area, "z"));
    }
}

} // namespace twin

// Plain bytes are scanned a word at a time: every byte that ends or changes an item, and bytes on
// either side of the blank, must be seen at each place of a word and across a word's end, inside and
// outside quotes and on either road. The items must be the independent model's.
TEST_F(ItemReaderTest, EveryKindOfByteAtEveryPlaceOfAWord) {
    const std::string kinds("\x00\x01\x09\x0A\x0D\x1A\x1F\x20\x21\x22\x2C\x7F\x80\xFF", 14);
    for (const char kind : kinds) {
        for (std::size_t at = 0; at < 20; ++at) {
            for (const char* open : {"", "\""}) {
                SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(kind)) << " at "
                                                << at << (*open != 0 ? " in quotes" : ""));
                const std::string bytes = "k," + std::string(open) + std::string(at, 'a') + kind +
                                          std::string(20, 'b') + ",c\r\n" + kE;
                const output_model::Items expected = output_model::cut_items(bytes);
                std::vector<std::string> items;
                for (std::size_t i = 0; i < expected.spans.size(); ++i)
                    items.emplace_back(expected.view(i));
                const Items got = items_of_file(bytes);
                EXPECT_EQ(got.items, items);
                EXPECT_EQ(got.error, expected.past_end ? 62 : 0);
                // The loader's way: the short road wherever it is taken.
                test_support::MemoryChannelStack loader(bytes);
                const std::uint8_t name[] = {'I', 'N'};
                loader.table.open_channel(1, values::make_text(loader.area, name), 0);
                std::vector<std::string> loaded;
                std::string ended;
                for (int k = 1; ended.empty(); ++k) {
                    if (loader.reader.load_plain_item(1, twin::slot(k))) {
                        loaded.push_back(test_support::text_of(loader.area, twin::slot(k)));
                        continue;
                    }
                    const std::string item = twin::general_entry(loader, k);
                    if (item == "<end>" || item == "<62>")
                        ended = item;
                    else
                        loaded.push_back(item);
                }
                EXPECT_EQ(loaded, items);
                EXPECT_EQ(ended, expected.past_end ? "<62>" : "<end>");
            }
        }
    }
}

// The marked copy of a record (MarkedRecord) against the record itself: at every byte of records
// filled to every length up to a whole one, item_at must find the whole item plain_item_or_start_at finds
// there, at the same places, except that it leaves the items that begin with a tab. Boundaries: every special
// byte of an item (blank, quote, comma, both line ends, tab, zero, the end mark) next to plain ones and at
// the buffer's end, where a carriage return has no byte after it; plain bytes below the blank and above 127;
// runs longer than a word.
TEST(MarkedRecord, FindsThePlainItemsThatTheRecordHolds) {
    const std::string kinds = std::string("  \"\r\n\t\x1A,ab") + '\0' + "\x01\xE9";
    std::mt19937 random(5);
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        const std::size_t length = static_cast<std::size_t>(random() % (platform::kRecordSize + 1));
        // Mostly plain bytes, so that whole items of every length come up.
        std::vector<std::uint8_t> record(length);
        for (std::uint8_t& byte : record)
            byte = random() % 3 != 0 ? static_cast<std::uint8_t>('c' + random() % 20)
                                     : static_cast<std::uint8_t>(kinds[random() % kinds.size()]);
        record.resize(platform::kRecordSize, 'z'); // a buffer's bytes after the fill are not its
        const channels::MarkedRecord marked(record.data(), length);
        for (std::size_t at = 0; at <= length; ++at) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", byte " << at);
            std::optional<channels::PlainItem> expected =
                channels::plain_item_or_start_at(record.data() + at, length - at);
            if (expected && (expected->taken == 0 || record[at + expected->first] == '\t')) expected.reset();
            channels::MarkedRecord::Item item{};
            ASSERT_EQ(marked.item_at(at, item), expected.has_value());
            if (!expected) continue;
            ++found;
            EXPECT_EQ(item.first, at + expected->first);
            EXPECT_EQ(item.end, at + expected->end);
            EXPECT_EQ(item.next, at + expected->taken);
        }
    }
    EXPECT_GT(found, 5000);
}

// read_item with the short roads on against read_item with them off, item after item on two stacks
// over the same bytes: after every item both must hold the same data area, item buffer, search
// state, selection and record reads, and give the same item or ErrorCode. A filler moves each item
// across the record's end, so that an item whose plain bytes run on into the next record is taken
// at every length of its first part, and the short road must be seen to take that first part. Boundaries:
// what follows the record's end (more plain bytes, blanks and a comma, a line end, a line feed, a zero byte,
// a quote, the end mark, the zero fill of the last record); an item begun by blanks; a quoted one.
TEST(ItemReaderShortRoad, AnItemRunningOnIntoTheNextRecordEndsAsTheGeneralRoad) {
    const std::string tails[] = {"klmnopqrstuvwxyz,",     "  ,",    "\r\n", "\n\r\nz\r\n",
                                 std::string("q\0r,", 4), "\"s\",", kE,     ""};
    for (std::size_t filler = 90; filler <= 130; ++filler) {
        for (const std::string& tail : tails) {
            SCOPED_TRACE(testing::Message()
                         << "filler " << filler << ", tail " << testing::PrintToString(tail));
            const std::string bytes = std::string(filler, 'f') + "\r\n  " + std::string(30, 'a') + tail +
                                      "\"b c\"," + std::string(20, 'd') + "\r\n" + kE;
            test_support::MemoryChannelStack on(bytes);
            test_support::MemoryChannelStack off(bytes);
            for (test_support::MemoryChannelStack* s : {&on, &off}) {
                const std::uint8_t name[] = {'I', 'N'};
                s->table.open_channel(1, values::make_text(s->area, name), 0);
            }
            using values::short_roads::Road;
            const std::uint64_t started_before = values::short_roads::taken(Road::PlainItemStart);
            for (int k = 1; k < 8; ++k) {
                std::string item_on, item_off;
                {
                    const test_support::ShortRoadsSetTo roads(true);
                    item_on = twin::general_entry(on, k);
                }
                {
                    const test_support::ShortRoadsSetTo roads(false);
                    item_off = twin::general_entry(off, k);
                }
                ASSERT_EQ(item_on, item_off) << "item " << k;
                ASSERT_TRUE(twin::snapshot(on) == twin::snapshot(off)) << "after item " << k;
                if (item_on.starts_with("<")) break;
            }
            // Where the a's after the two blanks begin in the first record and reach its end, the
            // short road takes their item's start before it reads the next record.
            const std::size_t record = platform::kRecordSize;
            if (filler + 4 < record && filler + 4 + 30 >= record) {
                EXPECT_NE(values::short_roads::taken(Road::PlainItemStart), started_before)
                    << "the start of an item running on into the next record went the general way";
            }
        }
    }
}

TEST(ItemReaderShortRoad, EndsAsTheGeneralRoadOrChangesNothing) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    for (const twin::ShortRoadCase& c : twin::kShortRoadCases) {
        SCOPED_TRACE(c.what);
        test_support::MemoryChannelStack short_road(c.bytes);
        test_support::MemoryChannelStack general(c.bytes);
        twin::prepare(short_road, c);
        twin::prepare(general, c);
        ASSERT_EQ(twin::snapshot(short_road), twin::snapshot(general));
        const twin::Snapshot before = twin::snapshot(short_road);
        const int k = c.before + 1;
        const bool taken = short_road.reader.load_plain_item(1, twin::slot(k));
        EXPECT_EQ(taken, c.taken);
        if (!taken) {
            EXPECT_TRUE(twin::snapshot(short_road) == before) << "a declined short road changed the state";
            twin::general_entry(short_road, k);
        }
        const std::string item = twin::general_entry(general, k);
        if (taken) {
            EXPECT_EQ(test_support::text_of(short_road.area, twin::slot(k)), item);
        }
        EXPECT_TRUE(twin::snapshot(short_road) == twin::snapshot(general));
        EXPECT_TRUE(short_road.area.invariant_holds());
        for (int rest = k + 1; rest < k + 4; ++rest)
            EXPECT_EQ(twin::general_entry(short_road, rest), twin::general_entry(general, rest));
        EXPECT_TRUE(twin::snapshot(short_road) == twin::snapshot(general)) << "after the rest of the file";
    }
}

// The loader's run of short roads (load_plain_items) against the short road taken item after item
// and against the general road, on three stacks over the same bytes: after every run all three must
// hold the same data area, item buffer, search state, selection and record reads; a run must stop
// where the short road declines or at its last slot, and a run of none must change nothing. The
// items at the run's end then go the general way on all three. Boundaries: items of 1 to 13
// characters on lines and between commas, shifted by a filler so that the record's end falls at
// every place of an item and of its line end; quoted items, tabs at the start, inside and at the end
// of items, blank and empty items, empty lines, lone carriage returns and line feeds, zero bytes,
// bytes 128 to 255; the data ending at the end mark, in the zero fill and after blanks; the table's
// last slot in the middle of a record; a full string area and one without room at its search start.
namespace runs {

using test_support::MemoryChannelStack;

// Random items of the forms above, each followed by a comma, CR LF or a lone CR.
std::string mixed_items(unsigned seed, int count) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // No '<', which begins the general road's report of the end or of an ErrorCode.
    const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789!#$%&'()*+-./:;=>?@[]^_{|}~";
    std::string bytes;
    for (int k = 0; k < count; ++k) {
        std::string item;
        for (int n = 1 + pick(13); n > 0; --n)
            item += plain[static_cast<std::size_t>(pick(static_cast<int>(plain.size())))];
        switch (pick(16)) {
        case 0:
            item = "\"" + item + ",\"";
            break;
        case 1:
            item = "\t" + item;
            break;
        case 2:
            item.insert(item.size() / 2, "\t");
            break;
        case 3:
            item += "\t";
            break;
        case 4:
            item = "";
            break;
        case 5:
            item = "   ";
            break;
        case 6:
            item = "  " + item + "  ";
            break;
        case 7:
            item.insert(item.size() / 2, "\n");
            break;
        case 8:
            item.insert(item.size() / 2, std::string(1, '\0'));
            break;
        case 9:
            item += "\xE9\xFF";
            break;
        default:
            break;
        }
        const char* const ends[] = {",", "\r\n", "\r\n", "\r"};
        bytes += item + ends[pick(4)];
    }
    return bytes;
}

struct RunCase {
    std::string what;
    std::string bytes;
    int last_slot = 5000;
    int holding = 0; // as the short road's cases; 3: the string area is full
};

std::vector<RunCase> run_cases() {
    std::vector<RunCase> cases;
    for (int filler = 0; filler < 16; ++filler) {
        std::string lines(static_cast<std::size_t>(filler), 'f');
        lines += "\r\n";
        for (int k = 0; k < 60; ++k)
            lines += std::string(1 + static_cast<std::size_t>(k % 13), static_cast<char>('a' + k % 26)) +
                     (k % 3 == 0 ? "," : "\r\n");
        cases.push_back({"filler of " + std::to_string(filler), lines + kE});
    }
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const std::string bytes = mixed_items(seed, 120);
        const char* const endings[] = {"", "   ", "\r\n"};
        cases.push_back({"mixed " + std::to_string(seed), bytes + endings[seed % 3] + (seed % 4 ? kE : "")});
    }
    const std::string two = mixed_items(99, 200);
    cases.push_back({"the table's last slot", two + kE, 45});
    cases.push_back({"the table's last slot after two items", cases[0].bytes, 3});
    cases.push_back({"no room at the search start", two + kE, 5000, 2});
    cases.push_back({"a full string area", two + kE, 5000, 3});
    return cases;
}

// The item at slot k the general way, on each of the three.
void general_on_all(std::array<MemoryChannelStack*, 3> stacks, int k, std::string& item) {
    item = twin::general_entry(*stacks[0], k);
    for (MemoryChannelStack* s : {stacks[1], stacks[2]})
        EXPECT_EQ(twin::general_entry(*s, k), item);
}

// Holding 2 keeps slots 100 to 102 busy, so a run meets targets that hold a block on its way.
void prepare(MemoryChannelStack& s, const RunCase& c) {
    twin::prepare(s, {"", c.bytes, 0, false, c.holding == 3 ? 0 : c.holding});
    if (c.holding != 3) return;
    // Texts of 200 characters from slot 1000 on while the free block at the search start holds more
    // than 300 bytes: the run's items then take the rest of it, and the general road meets the full
    // area.
    for (int k = 1000; values::AreaRoads(s.area).room_for_passes() > 300; ++k)
        values::assign_text(s.area, twin::slot(k), test_support::make_text(s.area, std::string(200, 'w')));
    s.area.release_all_temporaries();
}

} // namespace runs

TEST(ItemReaderRuns, EndAsTheShortRoadItemAfterItemAndAsTheGeneralRoad) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    for (const runs::RunCase& c : runs::run_cases()) {
        SCOPED_TRACE(c.what);
        test_support::MemoryChannelStack general(c.bytes);
        test_support::MemoryChannelStack single(c.bytes);
        test_support::MemoryChannelStack run(c.bytes);
        for (test_support::MemoryChannelStack* s : {&general, &single, &run})
            runs::prepare(*s, c);
        ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(general));
        std::size_t longest = 0;
        std::string item;
        for (int k = 1; k <= c.last_slot;) {
            const twin::Snapshot before = twin::snapshot(run);
            const std::size_t slots = static_cast<std::size_t>(c.last_slot - k + 1);
            const std::size_t loaded = run.reader.load_plain_items(1, twin::slot(k), slots);
            ASSERT_LE(loaded, slots);
            if (loaded == 0) {
                EXPECT_TRUE(twin::snapshot(run) == before) << "a run of none changed the state";
            }
            longest = std::max(longest, loaded);
            for (std::size_t j = 0; j < loaded; ++j) {
                ASSERT_TRUE(single.reader.load_plain_item(1, twin::slot(k)))
                    << "slot " << k << ": the run took an item that the short road declines";
                twin::general_entry(general, k++);
            }
            ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(single)) << "after the run to slot " << k - 1;
            ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(general)) << "after the run to slot " << k - 1;
            if (k > c.last_slot) break;
            const twin::Snapshot stopped = twin::snapshot(single);
            ASSERT_FALSE(single.reader.load_plain_item(1, twin::slot(k)))
                << "slot " << k << ": the run stopped where the short road goes on";
            ASSERT_TRUE(twin::snapshot(single) == stopped);
            runs::general_on_all({&general, &single, &run}, k++, item);
            ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(general))
                << "after the general road at slot " << k - 1;
            if (item.starts_with("<")) break; // the end or an ErrorCode
        }
        EXPECT_GT(longest, 1u) << "no run of items was taken";
        EXPECT_TRUE(run.area.invariant_holds());
    }
}

} // namespace
