#include "channels/disk_file.h"
#include "tests/support/channel_fixture.h"

#include <map>

namespace {

using channel_test::ChannelFixture;
using channel_test::error_of;
using channel_test::read_file;
using channel_test::write_file;

using DiskFileTest = ChannelFixture;

class Writing : public DiskFileTest {
  protected:
    // Returns the file's bytes after a whole output run. The close comes before the commit because
    // it adds the end mark and writes the last record; before the commit the target file does not
    // hold the output.
    std::string output_of(const std::vector<std::string>& lines) {
        open(1, "OUT.TXT", 1);
        for (const std::string& line : lines) {
            writer.select_output_channel(1);
            writer.write_line(temp(line));
        }
        table.close_all_channels();
        disk.commit_outputs();
        return read_file(root / "OUT.TXT");
    }
};

TEST_F(Writing, AnEmptyOutputIsOneRecordOfTheEndMarkAndZeros) {
    EXPECT_EQ(output_of({}), "\x1A" + std::string(127, '\0'));
}

TEST_F(Writing, LinesEndWithCarriageReturnAndLineFeed) {
    const std::string bytes = output_of({"abc", "", std::string(255, 'w')});
    // 5 + 2 + 257 bytes make 264, so the end mark lands at index 264 and the 265 bytes round up to
    // three records of 128.
    ASSERT_EQ(bytes.size(), 384u);
    EXPECT_EQ(bytes.substr(0, 7), "abc\r\n\r\n");
    EXPECT_EQ(bytes.substr(7, 257), std::string(255, 'w') + "\r\n") << "a 255-character line is never broken";
    EXPECT_EQ(bytes[264], '\x1A');
}

TEST_F(Writing, TheLastRecordKeepsTheStaleBytesOfTheRecordBefore) {
    // 30 lines of 8 characters and a line end: 300 data bytes.
    std::vector<std::string> lines;
    std::string written;
    for (int i = 0; i < 30; ++i) {
        lines.push_back("entry" + std::to_string(100 + i));
        written += lines.back() + "\r\n";
    }
    ASSERT_EQ(written.size(), 300u);
    const std::string bytes = output_of(lines);
    ASSERT_EQ(bytes.size(), 384u);
    EXPECT_EQ(bytes.substr(0, 300), written);
    EXPECT_EQ(bytes[300], '\x1A');
    // Record 2 starts at 256 with 44 data bytes and the end mark; its last 83 bytes still carry
    // offsets 45 to 127 of record 1, which begin at 128 + 45 = 173 in the file.
    EXPECT_EQ(bytes.substr(301), bytes.substr(173, 83));
}

// A full buffer waits until another byte needs room. 126 characters and the line end fill it
// exactly, so record 0 goes out only when the close adds the end mark; 127 make 129 bytes and push
// it out at once; 125 leave one byte free, which the end mark takes.
TEST_F(Writing, A129thByteWritesTheFirstRecord) {
    struct Case {
        std::size_t line;           // characters before the line end
        std::uint32_t before_close; // bytes given to the disk before the channel is closed
        std::size_t length;
    };
    const Case cases[] = {{126, 0, 256}, {127, 128, 256}, {125, 0, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        open(1, "OUT.TXT", 1);
        writer.select_output_channel(1);
        writer.write_line(temp(std::string(c.line, 'x')));
        EXPECT_EQ(table.find_channel(1)->file_control_block().file_size, c.before_close);
        table.close_all_channels();
        disk.commit_outputs();
        const std::string bytes = read_file(root / "OUT.TXT");
        ASSERT_EQ(bytes.size(), c.length);
        const std::size_t end_mark = c.line + 2;
        EXPECT_EQ(bytes[end_mark], '\x1A');
        if (end_mark == 128) {
            // The end mark starts the second record; the rest of it is the first record's tail.
            EXPECT_EQ(bytes.substr(129), bytes.substr(1, 127));
        }
    }
}

TEST_F(DiskFileTest, ReadRecordZeroFillsAShortLastRecord) {
    std::string bytes(200, 'r');
    write_file(root / "IN", bytes);
    open(1, "IN", 0);
    channels::Channel channel = *table.find_channel(1);
    EXPECT_EQ(channel.buffer_fill(), 128);
    EXPECT_EQ(channel.bytes_left(), 128);
    EXPECT_EQ(channel.record_counter(), 1u) << "the first record is read at the open";
    EXPECT_EQ(channel.file_control_block().record_size, 128);
    // The 200 bytes are one full record and 72 more, which this read pads with 56 zeros; the read
    // after it finds nothing and reports the end by a fill of 0.
    channels::read_record(disk, channel);
    EXPECT_EQ(channel.record_counter(), 2u);
    EXPECT_EQ(std::string(channel.record_buffer(), channel.record_buffer() + 128),
              std::string(72, 'r') + std::string(56, '\0'));
    channels::read_record(disk, channel);
    EXPECT_EQ(channel.buffer_fill(), 0);
    EXPECT_EQ(channel.bytes_left(), 0);
}

// The comparison comes after the drive is resolved and letters are folded, so C:DATA, @:DATA and
// c:DATA all meet the channel that opened plain DATA. An output open needs the file to itself,
// while inputs may share it.
TEST_F(DiskFileTest, OpeningChecksOtherChannelsOnTheTwelveNameBytes) {
    write_file(root / "b" / "DATA", "x\r\n");
    write_file(root / "DATA", "x\r\n");
    open(2, "B:DATA", 0);
    EXPECT_EQ(open_error(1, "B:DATA", 1), 55);
    EXPECT_EQ(open_error(1, "B:DATA", 0), 0) << "a file may be open for input on several channels";
    table.close_channel(1);
    EXPECT_EQ(open_error(1, "DATA", 1), 0) << "DATA on the current drive C: is another file";
    EXPECT_EQ(open_error(3, "C:DATA", 1), 55) << "the current drive is filled in before the comparison";
    EXPECT_EQ(open_error(4, "@:DATA", 1), 55);
    table.close_all_channels();
    open(2, "DATA", 0);
    EXPECT_EQ(open_error(1, "c:DATA", 1), 55);
}

TEST_F(DiskFileTest, RefusedNamesAndMissingFiles) {
    struct Case {
        const char* name;
        int mode;
        int error;
    };
    // The same bad name answers 53 for input and 67 for output. The plain b is the directory
    // behind drive B:, which does not count as a file.
    const Case cases[] = {
        {"MISSING", 0, 53}, {"A:DATA", 0, 53}, {"A:DATA", 1, 67}, {"B:", 0, 53}, {"B:", 1, 67},
        {"X\\Y", 0, 53},    {"X\\Y", 1, 67},   {"X*", 1, 67},     {"b", 0, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_error(1, c.name, c.mode), c.error);
        EXPECT_FALSE(table.find_channel(1)) << "after a failed open no channel of that number is open";
    }
    disk.commit_outputs();
    EXPECT_EQ(channel_test::fs::directory_iterator(root / "b") == channel_test::fs::directory_iterator(),
              true);
}

// A disk whose record writes answer scripted results.
class ScriptedDisk : public platform::HostDisk {
  public:
    using HostDisk::HostDisk;
    std::map<std::uint32_t, std::uint8_t> results; // by record number
    // A scripted result is returned without performing the write; records not in the map go
    // through to HostDisk.
    std::uint8_t random_write(platform::FileControlBlock& fcb) override {
        auto scripted = results.find(fcb.random_record);
        if (scripted == results.end()) return HostDisk::random_write(fcb);
        return scripted->second;
    }
};

class RecordWriteFailures : public ChannelFixture {
  protected:
    // The base is constructed before the member, so it gets the address of a disk not built yet
    // and may store it but not use it; the disk in turn needs root from the base.
    RecordWriteFailures() : ChannelFixture(&scripted) {}
    ScriptedDisk scripted{channel_test::drives_for(root)};
};

TEST_F(RecordWriteFailures, ResultsOfARecordWrite) {
    struct Case {
        std::uint8_t result;
        int error;
        bool dead; // the channel counts as not open afterwards
    };
    const Case cases[] = {{platform::disk_result::kDiskFull, 61, true},
                          {platform::disk_result::kWriteFault, 57, false},
                          {platform::disk_result::kWriteRefused, 67, false},
                          {0x02, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.result));
        scripted.results = {{1, c.result}};
        open(1, "OUT", 1);
        writer.select_output_channel(1);
        const std::string line(126, 'a');
        writer.write_line(temp(line)); // record 0: 128 bytes, still in the buffer
        writer.select_output_channel(1);
        writer.write_line(temp(line)); // writes record 0; record 1 fills
        const int error = error_of([&] {
            writer.select_output_channel(1);
            writer.write_line(temp(line)); // writes record 1
        });
        EXPECT_EQ(error, c.error);
        area.release_all_temporaries();
        EXPECT_EQ(!table.find_channel(1), c.dead);
        table.close_all_channels();
        EXPECT_TRUE(table.open_records().empty());
        scripted.abandon_outputs();
    }
}

TEST_F(RecordWriteFailures, DiskFullAtTheFinalWriteOfClosing) {
    scripted.results = {{0, platform::disk_result::kDiskFull}};
    open(1, "OUT", 1);
    writer.select_output_channel(1);
    writer.write_line(temp("abc"));
    EXPECT_EQ(error_of([&] { table.close_all_channels(); }), 61);
    ASSERT_EQ(table.open_records().size(), 1u);
    EXPECT_EQ(table.open_records()[0].mode(), channels::channel_mode::kDead);
    table.close_all_channels();
    EXPECT_TRUE(table.open_records().empty()) << "the dead channel is only released the second time";
    EXPECT_EQ(table.released_records().size(), 1u);
}

TEST_F(DiskFileTest, TheSameFileInAndOutIsReplacedOnlyAtTheNormalEnd) {
    write_file(root / "LIST", "pear\r\napple\r\n\x1A");
    // The abandoned round comes first because it leaves LIST as it was, so the second round reads
    // the same items.
    for (const bool normal_end : {false, true}) {
        SCOPED_TRACE(normal_end);
        open(1, "LIST", 0);
        std::vector<std::string> items = read_items().items;
        table.close_channel(1);
        std::sort(items.begin(), items.end());
        open(1, "list", 1);
        for (const std::string& item : items) {
            writer.select_output_channel(1);
            writer.write_line(temp(item));
        }
        table.close_all_channels();
        EXPECT_EQ(read_file(root / "LIST"), "pear\r\napple\r\n\x1A") << "nothing replaced before the end";
        if (normal_end) {
            disk.commit_outputs();
            EXPECT_EQ(read_file(root / "LIST"), "apple\r\npear\r\n\x1A" + std::string(114, '\0'));
        } else {
            disk.abandon_outputs();
            EXPECT_EQ(read_file(root / "LIST"), "pear\r\napple\r\n\x1A");
        }
    }
}

} // namespace
