#include "tests/models/memory_channel_stack.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/short_roads_switch.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

using channel_test::ChannelFixture;
using channel_test::error_of;
namespace status = platform::printer_status;

class LineWriterTest : public ChannelFixture {
  protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        table.prepare_devices();
    }
    void line(std::uint16_t number, std::string_view text) {
        writer.select_output_channel(number);
        writer.write_line(temp(text));
    }
    const std::string& printed() const { return platform.printers.printed(0); }
};

std::string x(std::size_t n, char c = 'x') {
    return std::string(n, c);
}

// On the printer: a line end after every 80th printing character and at every line end, each
// carriage return followed by a line feed; control characters do not count.
TEST_F(LineWriterTest, PrinterLinesBreakAfter80PrintingCharacters) {
    struct Case {
        std::string text;
        std::string printed;
    };
    const Case cases[] = {
        {"abc", "abc\r\n"},
        {"", "\r\n"},
        {x(79), x(79) + "\r\n"},
        {x(80), x(80) + "\r\n\r\n"},
        {x(100), x(80) + "\r\n" + x(20) + "\r\n"},
        {x(200), x(80) + "\r\n" + x(80) + "\r\n" + x(40) + "\r\n"},
        {x(10, '\x01') + x(80), x(10, '\x01') + x(80) + "\r\n\r\n"},
        {"ab\rcd", "ab\r\ncd\r\n"},
        {x(79) + "\r" + x(80, 'y'), x(79) + "\r\n" + x(80, 'y') + "\r\n\r\n"},
        {"a\nb", "a\nb\r\n"},
    };
    open(1, "LPT1:", 1);
    std::size_t from = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        line(1, c.text);
        EXPECT_EQ(printed().substr(from), c.printed);
        from = printed().size();
    }
    EXPECT_TRUE(area.temporaries_alive() == 0) << "a temporary text is released once written";
}

TEST_F(LineWriterTest, ChannelsOnOnePrinterShareItsColumn) {
    open(1, "LPT1:", 1);
    open(2, "LPT1:", 1);
    writer.select_output_channel(1);
    for (int i = 0; i < 50; ++i)
        writer.write_byte('a');
    line(2, x(30, 'b'));
    // 30 characters fit after column 50, and the 80th breaks the line before the line's own end.
    EXPECT_EQ(printed(), x(50, 'a') + x(30, 'b') + "\r\n\r\n");
    writer.select_output_channel(1);
    for (int i = 0; i < 50; ++i)
        writer.write_byte('a');
    line(2, x(31, 'b'));
    EXPECT_EQ(printed().substr(84), x(50, 'a') + "\r\n" + x(31, 'b') + "\r\n") << "31 do not fit";
    EXPECT_EQ(table.printer_line(1).column, 0);
}

TEST_F(LineWriterTest, PrinterStatus) {
    struct Case {
        std::size_t index; // of the byte that is answered with the status
        std::uint8_t status;
        int error;
        std::string printed;
    };
    // "abcd" then CR (index 4) and LF (index 5).
    const Case cases[] = {
        {2, status::kTimeOut, 24, "ab"},
        {2, status::kIoError, 25, "ab"},
        {2, status::kOutOfPaper | status::kIoError, 27, "ab"},
        {2, status::kOutOfPaper | status::kIoError | status::kTimeOut, 27, "ab"},
        {2, status::kIoError | status::kTimeOut, 25, "ab"},
        {2, status::kOutOfPaper | status::kTimeOut, 24, "ab"},
        {2, status::kOutOfPaper, 0, "abcd\r\n"},
        {4, status::kIoError, 25, "abcd"},
        {5, status::kTimeOut, 24, "abcd\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " status " << int(c.status));
        platform::FakePlatform fake(2, &disk);
        fake.printers.fail_at(0, c.index, c.status);
        console::TextScreen fake_screen(fake.services, area, tones);
        channels::ChannelTable fake_table(fake.services, area, fake_screen);
        channels::LineWriter fake_writer(fake.services, area, fake_screen, fake_table);
        fake_table.prepare_devices();
        fake_table.open_channel(1, temp("LPT1:"), 1);
        fake_writer.select_output_channel(1);
        EXPECT_EQ(error_of([&] { fake_writer.write_line(temp("abcd")); }), c.error);
        EXPECT_EQ(fake.printers.printed(0), c.printed) << "a failed byte is not sent again";
        area.release_all_temporaries();
    }
}

TEST_F(LineWriterTest, SelectingAChannel) {
    EXPECT_EQ(error_of([&] { writer.select_output_channel(1); }), 52);
    channel_test::write_file(root / "IN", "x");
    open(1, "IN", 0);
    EXPECT_EQ(error_of([&] { writer.select_output_channel(1); }), 54);
    open(2, "KYBD:", 0);
    EXPECT_EQ(error_of([&] { writer.select_output_channel(2); }), 54);
    EXPECT_EQ(error_of([&] { writer.select_output_channel(300); }), 52);
}

TEST_F(LineWriterTest, TheScreenChannelAndTheConsoleFitLinesAlike) {
    // 70 characters printed, then a line of 20: it starts on the next row. One of 10 fits.
    const auto run = [&](bool channel) {
        screen.clear_screen();
        if (channel) {
            open(1, "SCRN:", 1);
            writer.select_output_channel(1);
        } else {
            table.select_console();
        }
        for (int i = 0; i < 70; ++i)
            writer.write_byte('s');
        writer.write_line(temp(x(10, 't')));
        for (int i = 0; i < 70; ++i)
            writer.write_byte('s');
        writer.write_line(temp(x(20, 'u')));
        writer.write_line(temp(""));
        table.close_all_channels();
        std::string rows;
        for (int r = 0; r < 5; ++r) {
            std::string row = platform.row_text(r);
            rows += row.erase(row.find_last_not_of(' ') + 1) + "|";
        }
        return rows;
    };
    const std::string expected = x(70, 's') + x(10, 't') + "||" + x(70, 's') + "|" + x(20, 'u') + "||";
    EXPECT_EQ(run(true), expected);
    EXPECT_EQ(run(false), expected);
    EXPECT_EQ(screen.row(), 6);
    EXPECT_EQ(screen.column(), 1);
}

TEST_F(LineWriterTest, ADiskFileNeverBreaksALine) {
    open(1, "OUT", 1);
    writer.select_output_channel(1);
    for (int i = 0; i < 200; ++i)
        writer.write_byte('a');
    writer.write_line(temp(x(255, 'b')));
    EXPECT_EQ(table.find_channel(1)->column(), 0);
    table.close_all_channels();
    disk.commit_outputs();
    EXPECT_EQ(channel_test::read_file(root / "OUT").substr(0, 458), x(200, 'a') + x(255, 'b') + "\r\n\x1A");
}

// A disk whose write of one record number answers "disk full".
class FullAtRecord : public platform::HostDisk {
  public:
    using HostDisk::HostDisk;
    std::optional<std::uint32_t> full_at;
    std::uint8_t random_write(platform::FileControlBlock& fcb) override {
        if (full_at == fcb.random_record) return platform::disk_result::kDiskFull;
        return HostDisk::random_write(fcb);
    }
};

// A disk file's line goes into the record buffer whole where it fits and in runs where it crosses the
// buffer's end; what it leaves must be what putting its bytes one by one with write_byte and end_line
// leaves. Boundaries: a buffer that holds 0, a few, 125 to 128 bytes before the line; lines whose
// last character, carriage return or line feed is the buffer's 128th byte or the next record's
// first; empty lines and lines longer than a record; control characters and carriage returns inside
// a line; a record write that fails in the middle of a line.
class LineWriterDiskTest : public ChannelFixture {
  protected:
    LineWriterDiskTest() : ChannelFixture(&full) {}

    struct State {
        std::uint8_t mode, fill, column;
        std::uint32_t records;
        std::string buffer;
        bool operator==(const State&) const = default;
    };
    static State state_of(const channels::Channel& channel) {
        const auto* bytes = reinterpret_cast<const char*>(channel.record_buffer());
        return {channel.mode(), channel.buffer_fill(), channel.column(), channel.record_counter(),
                std::string(bytes, 128)};
    }

    // Puts the same filler bytes and then the line on channel 1 with write_line and on channel 2 byte
    // by byte; the ErrorCode each way ended with.
    std::pair<int, int> write_both(const std::string& filler, const std::string& line) {
        const auto put = [&](std::uint16_t number, bool whole) {
            return error_of([&] {
                writer.select_output_channel(number);
                for (char c : filler)
                    writer.write_byte(static_cast<std::uint8_t>(c));
                if (whole) {
                    writer.write_line(temp(line));
                    return;
                }
                for (char c : line)
                    writer.write_byte(static_cast<std::uint8_t>(c));
                writer.end_line();
            });
        };
        const int whole = put(1, true);
        area.release_all_temporaries();
        return {whole, put(2, false)};
    }

    std::string text_of(std::size_t n) {
        const std::string alphabet = "ab \x01\t\r\xff";
        std::string text(n, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        return text;
    }

    FullAtRecord full{channel_test::drives_for(root)};
    std::mt19937 random{5};
};

TEST_F(LineWriterDiskTest, AWholeLineLeavesWhatItsBytesOneByOneLeave) {
    for (const std::size_t before : {0, 1, 60, 125, 126, 127, 128}) {
        for (const std::size_t length : {0, 1, 2, 124, 125, 126, 127, 128, 129, 200, 255}) {
            SCOPED_TRACE(testing::Message() << before << " bytes, then a line of " << length);
            open(1, "WHOLE", 1);
            open(2, "BYTES", 1);
            const channels::Channel whole = *table.find_channel(1);
            const channels::Channel bytes = *table.find_channel(2);
            EXPECT_EQ(write_both(text_of(before), text_of(length)), std::make_pair(0, 0));
            EXPECT_EQ(state_of(whole), state_of(bytes));
            const std::string next = text_of(3);
            EXPECT_EQ(write_both("", next), std::make_pair(0, 0));
            EXPECT_EQ(state_of(whole), state_of(bytes));
            table.close_all_channels();
            full.commit_outputs();
            EXPECT_EQ(channel_test::read_file(root / "WHOLE"), channel_test::read_file(root / "BYTES"));
        }
    }
}

TEST_F(LineWriterDiskTest, ADiskFullInTheMiddleOfALineLeavesWhatTheBytesLeave) {
    struct Case {
        std::size_t before, length;
        std::uint32_t full_at;
    };
    // A line that crosses the buffer's end twice fails at the first or the second crossing; a line
    // end whose line feed is the first byte of the next record fails there.
    const Case cases[] = {{100, 255, 0}, {100, 255, 1}, {127, 0, 0}, {128, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.before << " bytes, a line of " << c.length << ", full at " << c.full_at);
        full.full_at = c.full_at;
        open(1, "WHOLE", 1);
        open(2, "BYTES", 1);
        const channels::Channel whole = *table.find_channel(1);
        const channels::Channel bytes = *table.find_channel(2);
        EXPECT_EQ(write_both(text_of(c.before), text_of(c.length)), std::make_pair(61, 61));
        EXPECT_EQ(state_of(whole), state_of(bytes));
        EXPECT_EQ(whole.mode(), channels::channel_mode::kDead);
        table.close_all_channels();
        full.abandon_outputs();
    }
}

// The column that a full disk leaves in the middle of a line is counted a word at a time: every kind
// of byte (a carriage return, other control characters, the bytes on either side of the blank and of
// 0x80) at each place of a word, before the buffer's end where the record write fails, must leave
// the column that the bytes one by one leave.
TEST_F(LineWriterDiskTest, TheColumnAtAFullDiskCountsEveryKindOfByte) {
    full.full_at = 0;
    for (const char kind : std::string("\x00\x01\x0D\x1F\x20\x21\x7F\x80\xFF", 9)) {
        for (std::size_t at = 0; at < 20; ++at) {
            SCOPED_TRACE(testing::Message()
                         << "byte " << int(static_cast<unsigned char>(kind)) << " at " << at);
            open(1, "WHOLE", 1);
            open(2, "BYTES", 1);
            const channels::Channel whole = *table.find_channel(1);
            const channels::Channel bytes = *table.find_channel(2);
            EXPECT_EQ(write_both(x(100, 'c'), x(at, 'a') + kind + x(40, 'b')), std::make_pair(61, 61));
            EXPECT_EQ(state_of(whole), state_of(bytes));
            table.close_all_channels();
            full.abandon_outputs();
        }
    }
}

// The result writer's short road (write_plain_line) against its general road (select_output_channel
// and write_line) from the same state, on two channel stacks over disks in memory: where it is taken
// both must leave the same data area (the channel record with its buffer, fill and column; the
// texts), selection, record writes and records; where it declines it must change nothing, and the
// general road then runs on both, failures included. Boundaries: a buffer holding 0, 1, 60 and 124
// to 128 bytes before lines of 0 to 255 bytes, so that the line end is the buffer's 128th byte, or
// one of its bytes or of the line's crosses into the next record; a temporary as the line; a channel
// open for input, not at the front of the open list, not open, the screen, and one whose disk ran full.
namespace twin {

using test_support::MemoryChannelStack;

int general_line(MemoryChannelStack& s, std::uint16_t number, values::TextDescriptor text) {
    const int code = error_of([&] {
        s.writer.select_output_channel(number);
        s.writer.write_line(text);
    });
    s.area.release_all_temporaries();
    return code;
}

struct Snapshot {
    std::vector<std::uint8_t> data;
    values::Offset selected;
    std::vector<std::string> calls;
    std::map<std::uint32_t, std::array<std::uint8_t, 128>> written;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(MemoryChannelStack& s) {
    const std::optional<channels::Channel> selected = s.table.current();
    return {std::vector<std::uint8_t>(s.data.at(0), s.data.at(0) + s.data.size()),
            selected ? selected->storage() : values::Offset{0}, s.disk.calls, s.disk.written};
}

enum class Setting { Plain, Temporary, Input, NotAtFront, NotOpen, Screen, DiskFull };

struct LineCase {
    Setting setting;
    std::size_t before, length;
};

// Opens channel 1 as the setting asks and puts `before` bytes into its buffer, the same on both.
void prepare(MemoryChannelStack& s, const LineCase& c) {
    const auto open = [&](std::uint16_t number, std::string_view name, int mode) {
        s.table.open_channel(number, test_support::make_text(s.area, name), mode);
    };
    open(1,
         c.setting == Setting::Input    ? "IN"
         : c.setting == Setting::Screen ? "SCRN:"
                                        : "OUT",
         c.setting == Setting::Input ? 0 : 1);
    if (c.setting == Setting::NotAtFront) open(2, "OTHER", 1);
    if (c.setting == Setting::DiskFull) s.disk.full_at = 0;
    s.table.select(*s.table.find_channel(1));
    for (std::size_t k = 0; k < c.before && c.setting != Setting::Input; ++k)
        s.writer.write_byte(static_cast<std::uint8_t>('a' + k % 26));
    if (c.setting == Setting::DiskFull)
        general_line(s, 1, test_support::make_text(s.area, std::string(200, 'f')));
    if (c.setting == Setting::NotOpen) s.table.close_channel(1);
    // Printing on the screen left the console selected, as before the job's first line.
    s.table.select_console();
    std::string text(c.length, ' ');
    for (std::size_t k = 0; k < text.size(); ++k)
        text[k] = "ab \x01\r\xff\t"[k % 7];
    values::assign_text(s.area, test_support::variable(0), test_support::make_text(s.area, text));
}

} // namespace twin

TEST(LineWriterShortRoad, EndsAsTheGeneralRoadOrChangesNothing) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    using twin::Setting;
    std::vector<twin::LineCase> cases;
    for (const std::size_t before : {0, 1, 60, 124, 125, 126, 127, 128})
        for (const std::size_t length : {0, 1, 2, 60, 123, 124, 125, 126, 127, 128, 200, 255})
            cases.push_back({Setting::Plain, before, length});
    for (const Setting setting : {Setting::Temporary, Setting::Input, Setting::NotAtFront, Setting::NotOpen,
                                  Setting::Screen, Setting::DiskFull})
        cases.push_back({setting, 10, 20});
    for (const twin::LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << static_cast<int>(c.setting) << ", " << c.before
                                        << " bytes, then a line of " << c.length);
        test_support::MemoryChannelStack short_road("");
        test_support::MemoryChannelStack general("");
        twin::prepare(short_road, c);
        twin::prepare(general, c);
        ASSERT_TRUE(twin::snapshot(short_road) == twin::snapshot(general));
        // The line: the variable, or a temporary made the same way on both.
        const auto line = [&](test_support::MemoryChannelStack& s) {
            return c.setting == Setting::Temporary ? test_support::make_text(s.area, "a temporary")
                                                   : test_support::variable(0);
        };
        const values::TextDescriptor text = line(short_road);
        const twin::Snapshot before = twin::snapshot(short_road);
        const bool taken = short_road.writer.write_plain_line(1, text);
        const std::size_t length = c.setting == Setting::Temporary ? 11 : c.length;
        EXPECT_EQ(taken, (c.setting == Setting::Plain || c.setting == Setting::Temporary) &&
                             c.before + length + 2 <= 128);
        int by_short = 0;
        if (!taken) {
            EXPECT_TRUE(twin::snapshot(short_road) == before) << "a declined short road changed the state";
            by_short = twin::general_line(short_road, 1, text);
        }
        EXPECT_EQ(by_short, twin::general_line(general, 1, line(general)));
        EXPECT_EQ(short_road.area.temporaries_alive(), 0);
        EXPECT_TRUE(twin::snapshot(short_road) == twin::snapshot(general));
        short_road.table.close_all_channels();
        general.table.close_all_channels();
        EXPECT_TRUE(twin::snapshot(short_road) == twin::snapshot(general)) << "after closing";
    }
}

// The result writer's run of short roads (write_plain_lines) against the short road taken line after
// line and against the general road, on three stacks over disks in memory writing the same table of
// texts: after every run all three must hold the same data area (the channel record with its buffer,
// fill and column; the texts), selection, record writes and records; a run must stop where the short
// road declines or at its last line, and a run of none must change nothing. The line at a run's end
// then goes the general way on all three, failures included. Boundaries: lines of 0 to 13 bytes and
// now and then of 60 to 255, so that a line end falls on every place of the buffer's end and lines
// cross into the next record; runs of empty lines; 0 to 127 bytes in the buffer before the first line;
// control characters, carriage returns and bytes 128 to 255 inside lines; the table's last line in the
// middle of a record; a disk that runs full.
namespace runs {

using test_support::MemoryChannelStack;

struct RunCase {
    unsigned seed;
    std::size_t before;
    int last_line = 300;
    std::optional<std::uint32_t> full_at = std::nullopt;
};

void prepare(MemoryChannelStack& s, const RunCase& c) {
    twin::prepare(s, {twin::Setting::Plain, c.before, 0});
    s.disk.full_at = c.full_at;
    std::mt19937 random(c.seed);
    for (int k = 1; k <= c.last_line; ++k) {
        std::size_t length = random() % 14;
        if (random() % 12 == 0) length = 60 + random() % 196;
        if (random() % 6 == 0) length = 0;
        std::string text(length, ' ');
        for (char& byte : text)
            byte = "ab \x01\r\xff\t,\""[random() % 9];
        values::assign_text(s.area, test_support::variable(k), test_support::make_text(s.area, text));
    }
}

} // namespace runs

TEST(LineWriterRuns, EndAsTheShortRoadLineAfterLineAndAsTheGeneralRoad) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    std::vector<runs::RunCase> cases;
    for (unsigned seed = 1; seed <= 24; ++seed)
        cases.push_back({seed, (seed * 37) % 128});
    cases.push_back({25, 0, 5});
    cases.push_back({26, 100, 40});
    cases.push_back({27, 3, 300, 2});
    for (const runs::RunCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.before << " bytes before");
        test_support::MemoryChannelStack general("");
        test_support::MemoryChannelStack single("");
        test_support::MemoryChannelStack run("");
        for (test_support::MemoryChannelStack* s : {&general, &single, &run})
            runs::prepare(*s, c);
        ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(general));
        std::size_t longest = 0;
        int code = 0;
        for (int k = 1; k <= c.last_line && code == 0;) {
            const twin::Snapshot before = twin::snapshot(run);
            const std::size_t lines = static_cast<std::size_t>(c.last_line - k + 1);
            const std::size_t written = run.writer.write_plain_lines(1, test_support::variable(k), lines);
            ASSERT_LE(written, lines);
            if (written == 0) {
                EXPECT_TRUE(twin::snapshot(run) == before) << "a run of none changed the state";
            }
            longest = std::max(longest, written);
            for (std::size_t j = 0; j < written; ++j) {
                ASSERT_TRUE(single.writer.write_plain_line(1, test_support::variable(k)))
                    << "line " << k << ": the run wrote a line that the short road declines";
                EXPECT_EQ(twin::general_line(general, 1, test_support::variable(k++)), 0);
            }
            ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(single)) << "after the run to line " << k - 1;
            ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(general)) << "after the run to line " << k - 1;
            if (k > c.last_line) break;
            const twin::Snapshot stopped = twin::snapshot(single);
            ASSERT_FALSE(single.writer.write_plain_line(1, test_support::variable(k)))
                << "line " << k << ": the run stopped where the short road goes on";
            ASSERT_TRUE(twin::snapshot(single) == stopped);
            code = twin::general_line(general, 1, test_support::variable(k));
            EXPECT_EQ(twin::general_line(single, 1, test_support::variable(k)), code);
            EXPECT_EQ(twin::general_line(run, 1, test_support::variable(k++)), code);
            ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(general))
                << "after the general road at line " << k - 1;
        }
        EXPECT_EQ(code, c.full_at ? 61 : 0);
        EXPECT_GT(longest, 1u) << "no run of lines was taken";
        for (test_support::MemoryChannelStack* s : {&general, &single, &run})
            s->table.close_all_channels();
        EXPECT_TRUE(twin::snapshot(run) == twin::snapshot(general)) << "after closing";
    }
}

// The run that also writes the lines across the buffer's end (write_plain_lines with a caller's
// answer) against the general road on two stacks writing the same table of texts: the caller lets
// the first `allowed` lines across go and refuses the next. The run must ask at each line that does
// not fit the rest of the buffer, with that line's place in the run, stop at the refused one with
// the state the general road leaves before it, and the general road then writes that line and the
// rest the same on both, failures included. Boundaries: a refusal at the first line across and after
// one or several; a disk that runs full at a line let across.
TEST(LineWriterRuns, StopAtALineTheCallerRefusesAcrossTheBuffersEnd) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    struct AcrossCase {
        runs::RunCase run;
        std::size_t allowed;
    };
    std::vector<AcrossCase> cases;
    for (unsigned seed = 1; seed <= 8; ++seed)
        for (const std::size_t allowed : {0u, 1u, 5u})
            cases.push_back({{seed, (seed * 53) % 128}, allowed});
    cases.push_back({{27, 3, 300, 2}, 5});
    for (const AcrossCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.run.seed << ", " << c.run.before
                                        << " bytes before, lines let across " << c.allowed);
        test_support::MemoryChannelStack general("");
        test_support::MemoryChannelStack run("");
        for (test_support::MemoryChannelStack* s : {&general, &run})
            runs::prepare(*s, c.run);
        std::vector<std::size_t> asked; // the places in the run that the caller was asked about
        int code = 0;
        const std::size_t lines = static_cast<std::size_t>(c.run.last_line);
        std::size_t written = 0;
        code = error_of([&] {
            written = run.writer.write_plain_lines(1, test_support::variable(1), lines, [&](std::size_t k) {
                asked.push_back(k);
                return asked.size() <= c.allowed;
            });
        });
        run.area.release_all_temporaries();
        if (c.run.full_at) {
            EXPECT_EQ(code, 61) << "the disk runs full at a line let across";
            ASSERT_LE(asked.size(), c.allowed);
        } else {
            ASSERT_EQ(code, 0);
            ASSERT_EQ(asked.size(), c.allowed + 1) << "the run did not stop at the refused line";
            EXPECT_EQ(asked.back(), written) << "the run went on past the refused line";
            EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
        }
        // The general road up to the line the run stopped before (or failed at).
        const std::size_t general_lines = c.run.full_at ? asked.back() + 1 : written;
        int general_code = 0;
        for (std::size_t k = 1; k <= general_lines && general_code == 0; ++k)
            general_code = twin::general_line(general, 1, test_support::variable(static_cast<int>(k)));
        EXPECT_EQ(general_code, code);
        ASSERT_TRUE(twin::snapshot(run) == twin::snapshot(general)) << "at the refused line " << written + 1;
        for (std::size_t k = written + 1; k <= lines && code == 0; ++k) {
            code = twin::general_line(general, 1, test_support::variable(static_cast<int>(k)));
            EXPECT_EQ(twin::general_line(run, 1, test_support::variable(static_cast<int>(k))), code);
        }
        for (test_support::MemoryChannelStack* s : {&general, &run})
            s->table.close_all_channels();
        EXPECT_TRUE(twin::snapshot(run) == twin::snapshot(general)) << "after the rest and closing";
    }
}

} // namespace
