// The machine's records of a Unix text file over host bytes held in memory: every record, in any
// order, is the record of the file's machine form at that place; records written in sequence store
// the Unix form; a disk that runs full refuses the record that does not fit and keeps the ones before.
#include "platform/pc/text_records.h"
#include "tests/support/text_forms.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::TextRecords;
using test_support::channel_records;
using test_support::machine_form;

class MemoryHost : public platform::HostBytes {
  public:
    explicit MemoryHost(std::string bytes = "", bool sequential = false)
        : file(std::move(bytes)), sequential_(sequential) {}

    ssize_t read_host(std::uint32_t record, std::uint8_t* into) override {
        ++reads;
        if (fail_next_read) {
            fail_next_read = false;
            errno = EIO;
            return -1;
        }
        const std::size_t at = sequential_ ? next_ : static_cast<std::size_t>(record) * 128;
        if (at >= file.size()) return 0;
        const std::size_t count = std::min<std::size_t>(128, file.size() - at);
        std::memcpy(into, file.data() + at, count);
        next_ = at + count;
        return static_cast<ssize_t>(count);
    }
    bool write_host(std::int64_t offset, const std::uint8_t* from, std::size_t size) override {
        const std::size_t at = sequential_ ? file.size() : static_cast<std::size_t>(offset);
        if (at + size > room) {
            errno = ENOSPC;
            return false;
        }
        if (file.size() < at + size) file.resize(at + size, '\0');
        file.replace(at, size, reinterpret_cast<const char*>(from), size);
        return true;
    }
    void cut_host(std::int64_t offset) override { file.resize(static_cast<std::size_t>(offset)); }

    std::string file;
    std::size_t room = std::numeric_limits<std::size_t>::max();
    int reads = 0;
    bool fail_next_read = false;

  private:
    bool sequential_;
    std::size_t next_ = 0;
};

// Reads machine record `record` and checks it against the machine form.
void expect_record(TextRecords& records, MemoryHost& host, const std::string& machine, std::uint32_t record) {
    SCOPED_TRACE(record);
    std::uint8_t into[128];
    std::memset(into, 0xEE, sizeof into);
    const ssize_t count = records.read(host, record, into);
    const std::size_t start = static_cast<std::size_t>(record) * 128;
    const std::string expected = start < machine.size() ? machine.substr(start, 128) : "";
    ASSERT_EQ(count, static_cast<ssize_t>(expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(into), expected.size()), expected);
}

std::string random_file(std::mt19937& rng, std::size_t size) {
    const char alphabet[] = {'\r', '\n', '\n', 'a', 'b', ',', '\0', '\x1a'};
    std::string file(size, ' ');
    for (char& c : file)
        c = alphabet[rng() % sizeof alphabet];
    return file;
}

// Files around the record boundaries: empty, a carriage return last in one host record and its line
// feed first in the next, a line feed last in a host record, line feeds only (the machine form is
// twice as long), a length that is a whole number of records.
TEST(TextRecords, EveryRecordIsTheMachineFormsRecordAtItsPlace) {
    std::mt19937 rng(128);
    std::vector<std::string> files = {
        "",
        "banana\napple\ncherry\n",
        std::string(127, 'x') + "\r\n" + std::string(200, 'y') + "\n",
        std::string(127, 'x') + "\n" + std::string(127, 'y') + "\n",
        std::string(1000, '\n'),
        std::string(256, 'z'),
        std::string(127, 'z'),
    };
    for (std::size_t size : {1u, 128u, 129u, 255u, 3000u, 20000u})
        files.push_back(random_file(rng, size));
    for (const std::string& file : files) {
        SCOPED_TRACE(file.size());
        const std::string machine = machine_form(file);
        const auto last = static_cast<std::uint32_t>(machine.size() / 128);
        MemoryHost host(file);
        TextRecords records(false);
        for (std::uint32_t r = 0; r <= last + 1; ++r)
            expect_record(records, host, machine, r);
        // Backwards, then jumps either way, and the same record twice.
        for (std::uint32_t r = last + 1; r-- > 0;)
            expect_record(records, host, machine, r);
        for (std::uint32_t r : {last / 2, 0u, last, last, last / 3, last + 5, 1u})
            expect_record(records, host, machine, r);
    }
}

TEST(TextRecords, ReadingForwardReadsEachHostRecordOnce) {
    std::mt19937 rng(7);
    const std::string file = random_file(rng, 50000);
    const std::string machine = machine_form(file);
    MemoryHost host(file);
    TextRecords records(false);
    for (std::uint32_t r = 0; r * 128 < machine.size(); ++r)
        expect_record(records, host, machine, r);
    EXPECT_EQ(host.reads, static_cast<int>(file.size() / 128 + 1));
}

TEST(TextRecords, AFifoGivesItsRecordsOneAfterAnother) {
    const std::string file = std::string(127, 'x') + "\n" + std::string(300, 'y') + "\n";
    const std::string machine = machine_form(file);
    MemoryHost host(file, true);
    TextRecords records(true);
    // A FIFO has no positions: the numbers asked for do not matter, as for its exact bytes.
    for (std::uint32_t k = 0; k < 5; ++k) {
        std::uint8_t into[128];
        const ssize_t count = records.read(host, 7, into);
        const std::string expected = k * 128 < machine.size() ? machine.substr(k * 128, 128) : "";
        ASSERT_EQ(count, static_cast<ssize_t>(expected.size())) << k;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(into), expected.size()), expected) << k;
    }
}

TEST(TextRecords, AFailedReadIsReportedAndTheRecordCanBeReadAgain) {
    const std::string file = std::string(300, 'q') + "\n";
    const std::string machine = machine_form(file);
    MemoryHost host(file);
    TextRecords records(false);
    expect_record(records, host, machine, 0);
    host.fail_next_read = true;
    std::uint8_t into[128];
    EXPECT_EQ(records.read(host, 1, into), -1);
    EXPECT_EQ(errno, EIO);
    expect_record(records, host, machine, 1);
    expect_record(records, host, machine, 2);
}

bool write_record(TextRecords& records, MemoryHost& host, std::uint32_t number, const std::string& record) {
    return records.write(host, number, reinterpret_cast<const std::uint8_t*>(record.data()));
}

TEST(TextRecords, RecordsWrittenInSequenceStoreTheUnixForm) {
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "fifo" : "file");
        const std::string lines = "pear\r\napple\r\n" + std::string(120, 'x') + "\r\n" +
                                  std::string(300, 'y') + "\r\n" + std::string(126, 'z') + "\r\n";
        MemoryHost host("", sequential);
        TextRecords records(sequential);
        const std::vector<std::string> written = channel_records(lines + "\x1a");
        for (std::size_t k = 0; k < written.size(); ++k)
            ASSERT_TRUE(write_record(records, host, static_cast<std::uint32_t>(k), written[k]));
        EXPECT_TRUE(records.finish(host));
        EXPECT_EQ(host.file, "pear\napple\n" + std::string(120, 'x') + "\n" + std::string(300, 'y') + "\n" +
                                 std::string(126, 'z') + "\n");
        EXPECT_TRUE(records.finish(host)) << "a second finish stores nothing more";
        EXPECT_EQ(host.file.back(), '\n');
    }
}

TEST(TextRecords, ARecordOutOfSequenceIsRefused) {
    MemoryHost host;
    TextRecords records(false);
    const std::string record(128, 'a');
    ASSERT_TRUE(write_record(records, host, 0, record));
    errno = 0;
    EXPECT_FALSE(write_record(records, host, 2, record));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(write_record(records, host, 0, record));
    EXPECT_TRUE(write_record(records, host, 1, record));
}

// Room for some bytes only: the record whose bytes do not fit is refused, the file keeps what the
// records before it stored, and the end of the text adds nothing after the failure. Each record here
// starts with the line feed that completes the carriage return last in the one before, so each
// stores 127 bytes: the line feed and its 126 letters.
TEST(TextRecords, ADiskRunningFullRefusesTheRecordThatDoesNotFit) {
    const struct {
        const char* what;
        std::size_t room;
        std::uint32_t refused;
    } cases[] = {
        {"no room at all", 0, 0},
        {"room for one record less a byte", 126, 0},
        {"room for one record", 127, 1},
        {"room for a whole host record", 128, 1},
        {"room for two and a half", 320, 2},
    };
    std::string record(128, 'r');
    record[0] = '\n';
    record[127] = '\r';
    const std::string stored_per_record = record.substr(0, 127);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryHost host;
        host.room = c.room;
        TextRecords records(false);
        std::uint32_t number = 0;
        errno = 0;
        while (number < 10 && write_record(records, host, number, record))
            ++number;
        EXPECT_EQ(number, c.refused);
        EXPECT_EQ(errno, ENOSPC);
        records.cut(host);
        std::string expected;
        for (std::uint32_t k = 0; k < c.refused; ++k)
            expected += stored_per_record;
        EXPECT_EQ(host.file, expected);
        host.room = std::numeric_limits<std::size_t>::max();
        EXPECT_TRUE(records.finish(host));
        EXPECT_EQ(host.file, expected)
            << "nothing is stored after the failure, not even the kept carriage return";
    }
}

} // namespace
