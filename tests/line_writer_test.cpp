#include "tests/support/channel_fixture.h"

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

} // namespace
