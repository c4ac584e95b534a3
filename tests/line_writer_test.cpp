#include "tests/support/channel_fixture.h"

#include <optional>
#include <random>
#include <utility>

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
        {2, status::TimeOut, 24, "ab"},
        {2, status::IoError, 25, "ab"},
        {2, status::OutOfPaper | status::IoError, 27, "ab"},
        {2, status::OutOfPaper | status::IoError | status::TimeOut, 27, "ab"},
        {2, status::IoError | status::TimeOut, 25, "ab"},
        {2, status::OutOfPaper | status::TimeOut, 24, "ab"},
        {2, status::OutOfPaper, 0, "abcd\r\n"},
        {4, status::IoError, 25, "abcd"},
        {5, status::TimeOut, 24, "abcd\r"},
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
        if (full_at == fcb.random_record) return platform::disk_result::DiskFull;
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
        EXPECT_EQ(whole.mode(), channels::channel_mode::Dead);
        table.close_all_channels();
        full.abandon_outputs();
    }
}

} // namespace
