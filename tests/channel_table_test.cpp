#include "tests/support/channel_fixture.h"

namespace {

using channel_test::ChannelFixture;
using channel_test::error_of;
using channels::Channel;
namespace mode = channels::channel_mode;

class ChannelTableTest : public ChannelFixture {
  protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        table.prepare_devices();
    }
    // Keeps the list's order, since the tests compare where a record stands as well as which
    // records are there.
    std::vector<int> numbers(const std::vector<Channel>& records) {
        std::vector<int> result;
        for (const Channel& record : records)
            result.push_back(record.number());
        return result;
    }
};

struct OpenCase {
    std::uint16_t number;
    std::string name;
    // 0 opens for input and 1 for output: KYBD: refuses 1 and SCRN: refuses 0, both with 54.
    int mode;
    int error;
};

// Channel 1 is open on the screen, printer 1 has a port and printers 2 and 3 have none. The checks
// run in the order name, number, already open, switched off, mode; each row fails one of them and
// passes the ones before.
const OpenCase kOpenCases[] = {
    {0, "COM1:" + std::string(65, 'o'), 1, 64},
    {1, ":X", 0, 52},
    {0, "SCRN:", 1, 52},
    {128, "SCRN:", 1, 52},
    {65535, "SCRN:", 1, 52},
    {257, "SCRN:", 1, 52},
    {1, "CAS1:", 0, 55},
    {1, "KYBD:", 1, 55},
    {2, "CAS1:", 0, 68},
    {2, "CAS1:", 1, 68},
    {2, "COM1:", 0, 68},
    {2, "COM2:9600", 1, 68},
    {2, "LPT2:", 1, 68},
    {2, "LPT3:", 0, 68},
    {2, "LPT1:", 0, 54},
    {2, "KYBD:", 1, 54},
    {2, "SCRN:", 0, 54},
    {127, "SCRN:", 1, 0},
    {2, "lpt1:", 1, 0},
    {2, "LPT1:ANYTHING", 1, 0},
    {2, "kybd:", 0, 0},
    {2, "LPT1", 1, 0}, // a disk file named LPT1
};

TEST_F(ChannelTableTest, OpenChecksInOrder) {
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(testing::Message() << c.number << " " << c.name << " mode " << c.mode);
        // Opened afresh in each round, because the close at the end of the round takes it away;
        // the rows that expect 55 depend on it.
        open(1, "SCRN:", 1);
        EXPECT_EQ(open_error(c.number, c.name, c.mode), c.error);
        EXPECT_EQ(area.temporaries_alive(), 0) << "the name is consumed";
        if (c.error == 0) {
            EXPECT_TRUE(table.find_channel(c.number));
        } else if (c.number != 1) {
            // A failed open on channel 1 is passed over here, as the screen opened above still
            // holds that number.
            EXPECT_FALSE(table.find_channel(c.number));
        }
        table.close_all_channels();
        disk.abandon_outputs();
    }
}

// A printer is prepared as it is first opened, once: initialised when it has a port, switched off
// when it has none.
TEST_F(ChannelTableTest, PrintersAreInitialisedWhenFirstOpenedWhenTheyHaveAPort) {
    // Preparing the devices in SetUp has initialised no printer yet; the first open must do it.
    // Printer indexes start at 0, so 0 stands for LPT1.
    EXPECT_EQ(platform.printers.initialised(0), 0);
    EXPECT_EQ(open_error(1, "LPT1:", 1), 0);
    table.close_channel(1);
    EXPECT_EQ(open_error(1, "LPT1:", 1), 0);
    EXPECT_EQ(open_error(2, "LPT2:", 1), 68);
    EXPECT_EQ(open_error(2, "LPT2:", 1), 68);
    EXPECT_EQ(platform.printers.initialised(0), 1);
    EXPECT_EQ(platform.printers.initialised(1), 0);
    EXPECT_EQ(platform.printers.initialised(2), 0);
    EXPECT_TRUE(platform.printers.printed(0).empty()) << "initialising sends nothing";
}

using ChannelTableStartUp = ChannelFixture;

TEST_F(ChannelTableStartUp, AThirdPrinterPortMakesLpt3Usable) {
    // The port has to be there before prepare_devices runs, so this test uses the fixture that
    // does not prepare the devices in SetUp.
    platform.printers.set_present(2, true);
    table.prepare_devices();
    EXPECT_EQ(open_error(1, "LPT3:", 1), 0);
    EXPECT_EQ(platform.printers.initialised(2), 1);
    EXPECT_EQ(open_error(2, "LPT2:", 1), 68);
}

TEST_F(ChannelTableTest, RecordsComeFromTheTopOfTheStringAreaAndAreReused) {
    channel_test::write_file(root / "IN", "abc\r\n");
    const values::Offset top = area.top();
    open(1, "IN", 0);
    const Channel disk_record = *table.find_channel(1);
    // Records are taken downwards from the top: 194 bytes for a disk file, then 58 for the device
    // that finds no released record, 252 in all.
    EXPECT_EQ(area.top(), top - 194);
    EXPECT_EQ(disk_record.storage_size(), 194);
    table.close_channel(1);
    EXPECT_EQ(numbers(table.released_records()), std::vector<int>{1});

    // A device takes the released disk record, which is large enough; a second device needs new storage.
    open(2, "SCRN:", 1);
    EXPECT_EQ(table.find_channel(2)->storage(), disk_record.storage());
    open(3, "KYBD:", 0);
    EXPECT_EQ(area.top(), top - 194 - 58);
    EXPECT_EQ(table.find_channel(3)->storage_size(), 58);
    table.close_all_channels();

    // A disk file passes over the device record, too small, to the disk record behind it.
    EXPECT_EQ(numbers(table.released_records()), (std::vector<int>{2, 3}));
    open(1, "IN", 0);
    EXPECT_EQ(table.find_channel(1)->storage(), disk_record.storage());
    EXPECT_EQ(area.top(), top - 194 - 58) << "storage once taken is never given back";
    EXPECT_EQ(numbers(table.released_records()), std::vector<int>{3});
    EXPECT_TRUE(area.invariant_holds());
}

TEST_F(ChannelTableTest, AReusedRecordIsFilledWithZeros) {
    channel_test::write_file(root / "IN", std::string(128, 'z'));
    open(1, "IN", 0);
    const values::Offset storage = table.find_channel(1)->storage();
    table.close_channel(1);
    open(1, "SCRN:", 1);
    Channel reused = *table.find_channel(1);
    // Without the same storage the zero checks below would prove nothing about reuse.
    ASSERT_EQ(reused.storage(), storage);
    EXPECT_EQ(reused.record_counter(), 0u);
    EXPECT_EQ(reused.buffer_fill(), 0);
    const std::uint8_t* record = reused.record_buffer();
    EXPECT_TRUE(std::all_of(record, record + 128, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(reused.file_control_block().name[0], 0);
}

TEST_F(ChannelTableTest, NoStorageForARecordIsOutOfMemory) {
    // Fill the string area with texts held by variables, long ones first, until not a byte is left.
    int k = 0;
    for (const std::size_t length : {255u, 16u, 1u}) {
        for (;; ++k) {
            const values::TextDescriptor variable{
                static_cast<values::Offset>(values::layout::kJobVariables + 4 * k)};
            if (error_of([&] { values::assign_text(area, variable, temp(std::string(length, 'f'))); }) != 0)
                break;
        }
        area.release_all_temporaries();
    }
    values::ConstantArea constants(data);
    const values::TextDescriptor name = constants.add_text("SCRN:");
    EXPECT_EQ(error_of([&] { table.open_channel(1, name, 0); }), 54) << "the mode is checked before storage";
    EXPECT_EQ(error_of([&] { table.open_channel(1, name, 1); }), 7);
    EXPECT_TRUE(table.open_records().empty());
    EXPECT_FALSE(table.find_channel(1));
}

TEST_F(ChannelTableTest, AFailedOpenLeavesADeadRecordThatTheNextLookupReleases) {
    EXPECT_EQ(open_error(1, "MISSING", 0), 53);
    ASSERT_EQ(table.open_records().size(), 1u);
    EXPECT_EQ(table.open_records()[0].mode(), mode::kDead);
    EXPECT_FALSE(table.find_channel(1));
    EXPECT_TRUE(table.open_records().empty());
    EXPECT_EQ(table.released_records().size(), 1u);

    EXPECT_EQ(open_error(1, "MISSING", 0), 53);
    open(2, "SCRN:", 1);
    table.close_all_channels();
    EXPECT_TRUE(table.open_records().empty());
    EXPECT_EQ(table.released_records().size(), 2u);
}

TEST_F(ChannelTableTest, LookupAndClosing) {
    open(1, "SCRN:", 1);
    open(2, "LPT1:", 1);
    open(3, "KYBD:", 0);
    EXPECT_EQ(numbers(table.open_records()), (std::vector<int>{3, 2, 1})) << "the most recent first";
    EXPECT_TRUE(table.find_channel(1));
    // 257 has 1 as its low byte, so a lookup that cut the number to a byte would find channel 1.
    EXPECT_FALSE(table.find_channel(257)) << "numbers above 255 are never found";
    EXPECT_FALSE(table.find_channel(4));
    table.close_channel(4);
    table.close_channel(300);
    EXPECT_EQ(table.open_records().size(), 3u);
    table.close_channel(2);
    EXPECT_EQ(numbers(table.open_records()), (std::vector<int>{3, 1}));
    table.close_all_channels();
    // The latest release comes first: channel 2 was released alone, then closing all went from 3
    // to 1, which gives 1, 3, 2.
    EXPECT_EQ(numbers(table.released_records()), (std::vector<int>{1, 3, 2}));
    EXPECT_TRUE(platform.printers.printed(0).empty()) << "closing sends nothing to a device";
}

// Closing a printer's channel asks the printer whether all that was sent reached it; a failure is
// raised as printing raises it, once: the channel is released first, so the closing at the end does
// not meet it again.
TEST_F(ChannelTableTest, APrinterThatFailsAtTheClosingRaisesItsFailureOnce) {
    namespace status = platform::printer_status;
    struct Case {
        std::uint8_t answer;
        int error;
    };
    const Case cases[] = {
        {status::kSelected | status::kNotBusy, 0},
        {status::kIoError, 25},
        {status::kTimeOut, 24},
        {status::kIoError | status::kOutOfPaper, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        open(2, "LPT1:", 1);
        platform.printers.answer_closing(0, c.answer);
        const int before = platform.printers.closed(0);
        EXPECT_EQ(error_of([&] { table.close_channel(2); }), c.error);
        EXPECT_FALSE(table.find_channel(2)) << "the channel is released even when its closing fails";
        EXPECT_EQ(error_of([&] { table.close_all_channels(); }), 0);
        EXPECT_EQ(platform.printers.closed(0), before + 1);
    }
}

TEST_F(ChannelTableTest, WidthsByKind) {
    channel_test::write_file(root / "IN", "x");
    open(1, "SCRN:", 1);
    open(2, "LPT1:", 1);
    open(3, "IN", 0);
    EXPECT_EQ(table.find_channel(1)->width(), 80);
    EXPECT_EQ(table.find_channel(2)->width(), 80);
    EXPECT_EQ(table.find_channel(3)->width(), 255);
}

TEST_F(ChannelTableTest, TheSelectionGoesBackToTheConsole) {
    open(1, "SCRN:", 1);
    writer.select_output_channel(1);
    ASSERT_TRUE(table.current());
    screen.select_screen_output();
    EXPECT_FALSE(table.current()) << "printing on the screen selects the console";
    writer.select_output_channel(1);
    // Closing the selected channel must also clear the selection, which would otherwise still
    // refer to a released record.
    table.close_channel(1);
    EXPECT_FALSE(table.current()) << "a closed channel is not kept selected";
}

} // namespace

// The file control block's fields lie in the channel record at their published offsets, low byte
// first, and nothing of the record around them is touched; what is read back is what was set. Every
// byte of the block holds a value of its own, so that a field at a wrong place or of a wrong width
// shows.
TEST(ChannelRecord, TheFileControlBlockLiesAtItsOffsetsLowByteFirst) {
    values::DataArea data;
    const values::Offset storage = 0x8000;
    const values::Offset block =
        storage + channels::channel_record::kFields + channels::channel_record::kFileControlBlock;
    for (int k = -4; k < 37 + 4; ++k)
        data.set_byte(static_cast<values::Offset>(block + k), 0xEE);
    platform::FileControlBlock fcb;
    fcb.drive = 0x01;
    fcb.name = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    fcb.extension = {0x0A, 0x0B, 0x0C};
    fcb.current_block = 0x0E0D;
    fcb.record_size = 0x100F;
    fcb.file_size = 0x14131211;
    fcb.date = 0x1615;
    fcb.time = 0x1817;
    fcb.reserved = {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20};
    fcb.current_record = 0x21;
    fcb.random_record = 0x25242322;
    Channel channel(data, storage);
    channel.set_file_control_block(fcb);
    for (int k = 0; k < 37; ++k)
        EXPECT_EQ(data.byte(static_cast<values::Offset>(block + k)), k + 1)
            << "byte " << k << " of the block";
    for (const int k : {-4, -3, -2, -1, 37, 38, 39, 40})
        EXPECT_EQ(data.byte(static_cast<values::Offset>(block + k)), 0xEE)
            << "byte " << k << " beside the block";

    const platform::FileControlBlock back = channel.file_control_block();
    EXPECT_EQ(back.drive, fcb.drive);
    EXPECT_EQ(back.name, fcb.name);
    EXPECT_EQ(back.extension, fcb.extension);
    EXPECT_EQ(back.current_block, fcb.current_block);
    EXPECT_EQ(back.record_size, fcb.record_size);
    EXPECT_EQ(back.file_size, fcb.file_size);
    EXPECT_EQ(back.date, fcb.date);
    EXPECT_EQ(back.time, fcb.time);
    EXPECT_EQ(back.reserved, fcb.reserved);
    EXPECT_EQ(back.current_record, fcb.current_record);
    EXPECT_EQ(back.random_record, fcb.random_record);
}
