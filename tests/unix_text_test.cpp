// The host text mode's two conversions on their own: a Unix text file read in pieces of any size, and
// records written by the machine, with a record boundary anywhere in a carriage return and line feed.
#include "platform/unix_text.h"
#include "tests/support/text_forms.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using platform::UnixTextReading;
using platform::UnixTextWriting;
using test_support::channel_records;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The machine form of a file given in pieces, the end mark included.
std::string read_in_pieces(const std::vector<std::string>& pieces) {
    UnixTextReading reading;
    std::vector<std::uint8_t> out;
    for (const std::string& piece : pieces) {
        const std::vector<std::uint8_t> bytes = bytes_of(piece);
        reading.expand(bytes.data(), bytes.size(), out);
    }
    reading.end(out);
    return text_of(out);
}

// The Unix form of records, each zero-filled to 128 bytes, then the end of the text.
std::string write_records(const std::vector<std::string>& records) {
    UnixTextWriting writing;
    std::vector<std::uint8_t> out;
    for (const std::string& text : records) {
        std::string record = text;
        record.resize(128, '\0');
        writing.record(reinterpret_cast<const std::uint8_t*>(record.data()), out);
    }
    writing.end(out);
    return text_of(out);
}

struct ReadCase {
    const char* what;
    std::vector<std::string> pieces;
    std::string machine;
};

// Boundaries: an empty file, line feeds alone and after a carriage return, a piece ending in a
// carriage return before a piece that starts with the line feed, and bytes that stay as they are.
const ReadCase kReadCases[] = {
    {"empty file", {}, "\x1a"},
    {"empty pieces", {"", "", ""}, "\x1a"},
    {"unix lines", {"banana\napple\ncherry\n"}, "banana\r\napple\r\ncherry\r\n\x1a"},
    {"last line without its end", {"a\nb"}, "a\r\nb\x1a"},
    {"lines already ended by CR LF", {"a\r\nb\r\n"}, "a\r\nb\r\n\x1a"},
    {"empty lines", {"\n\n"}, "\r\n\r\n\x1a"},
    {"carriage return alone stays", {"a\rb\r"}, "a\rb\r\x1a"},
    {"two carriage returns then a line feed", {"\r\r\n"}, "\r\r\n\x1a"},
    {"carriage return ends a piece, line feed starts the next", {"a\r", "\nb"}, "a\r\nb\x1a"},
    {"line feed ends a piece, line feed starts the next", {"a\n", "\n"}, "a\r\n\r\n\x1a"},
    {"carriage return then an empty piece then the line feed", {"a\r", "", "\n"}, "a\r\n\x1a"},
    {"carriage return of an earlier piece is forgotten after other bytes", {"\r", "x", "\n"}, "\rx\r\n\x1a"},
    {"a file ending in a carriage return", {"a\r"}, "a\r\x1a"},
    {"zero bytes, end marks and high bytes stay", {"\0\x1a\xe9\xff\n"s}, "\0\x1a\xe9\xff\r\n\x1a"s},
    {"one line feed per piece", {"\n", "\n", "\n"}, "\r\n\r\n\r\n\x1a"},
};

TEST(UnixTextReading, LineFeedsBecomeLineEndsAndTheEndMarkFollows) {
    for (const ReadCase& c : kReadCases)
        EXPECT_EQ(read_in_pieces(c.pieces), c.machine) << c.what;
}

TEST(UnixTextReading, WhereTheFileIsCutIntoPiecesChangesNothing) {
    std::mt19937 rng(17);
    const char alphabet[] = {'\r', '\n', 'a', '\0', '\x1a', ' '};
    for (int round = 0; round < 500; ++round) {
        std::string file(rng() % 300, ' ');
        for (char& c : file)
            c = alphabet[rng() % sizeof alphabet];
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < file.size();) {
            const std::size_t size = std::min<std::size_t>(rng() % 5, file.size() - at);
            pieces.push_back(file.substr(at, size));
            at += size;
        }
        ASSERT_EQ(read_in_pieces(pieces), read_in_pieces({file})) << "round " << round;
    }
}

struct WriteCase {
    const char* what;
    std::vector<std::string> records; // each zero-filled to 128 bytes
    std::string unix_form;
};

// Boundaries: the end mark first, in the middle and last of a record; a carriage return last in a
// record with its line feed first in the next; stale bytes after the mark; an end mark or zero
// bytes that a later record shows to be data; a last record without a mark.
const WriteCase kWriteCases[] = {
    {"no records", {}, ""},
    {"only the end mark", {"\x1a"}, ""},
    {"lines", {"a\r\nb\r\n\x1a"}, "a\nb\n"},
    {"line feed alone stays", {"a\nb\x1a"}, "a\nb"},
    {"carriage return alone stays", {"a\rb\r\x1a"}, "a\rb\r"},
    {"carriage return just before the end mark", {"a\r\x1a"}, "a\r"},
    {"two carriage returns then a line feed", {"\r\r\n\x1a"}, "\r\n"},
    {"line end across records", {std::string(127, 'x') + "\r", "\nz\x1a"}, std::string(127, 'x') + "\nz"},
    {"carriage return last in a record, end mark first in the next",
     {std::string(127, 'x') + "\r", "\x1a"},
     std::string(127, 'x') + "\r"},
    {"carriage return last in a record, other byte next",
     {std::string(127, 'x') + "\r", "y\x1a"},
     std::string(127, 'x') + "\ry"},
    {"end mark last in a record", {std::string(127, 'x') + "\x1a"}, std::string(127, 'x')},
    {"stale bytes after the end mark",
     {std::string(128, 'p'), "q\x1a" + std::string(126, 'p')},
     std::string(128, 'p') + "q"},
    {"an end mark that a later record shows to be data",
     {"a\x1a", "b\x1a"},
     "a\x1a" + std::string(126, '\0') + "b"},
    {"zero bytes within a record stay", {"a\0b\x1a"s}, "a\0b"s},
    {"zero bytes that a later record shows to be data", {"a", "b\x1a"}, "a" + std::string(127, '\0') + "b"},
    {"a record of zero bytes between two others", {"a", "", "b\x1a"}, "a" + std::string(255, '\0') + "b"},
    {"last record without an end mark loses its zero fill", {"ab"}, "ab"},
    {"last record without an end mark ending in a carriage return",
     {std::string(127, 'x') + "\r"},
     std::string(127, 'x') + "\r"},
    {"carriage return before the zero fill", {"a\r"}, "a\r"},
    {"carriage return, zero bytes, then a line feed in the next record",
     {"a\r", "\n\x1a"},
     "a\r" + std::string(126, '\0') + "\n"},
};

TEST(UnixTextWriting, LineEndsBecomeLineFeedsAndTheEndIsNotStored) {
    for (const WriteCase& c : kWriteCases)
        EXPECT_EQ(write_records(c.records), c.unix_form) << c.what;
}

// A Unix file without carriage returns or end marks, read in the machine's form and written back as
// a channel writes it, is the file again: the conversions undo each other.
TEST(UnixTextWriting, WritingUndoesReading) {
    std::mt19937 rng(26);
    const char alphabet[] = {'\n', 'a', 'b', '\0', ' ', ','};
    for (int round = 0; round < 500; ++round) {
        std::string file(rng() % 700, ' ');
        for (char& c : file)
            c = alphabet[rng() % sizeof alphabet];
        ASSERT_EQ(write_records(channel_records(read_in_pieces({file}))), file) << "round " << round;
    }
}

// With carriage returns in the file, writing back turns each carriage return and line feed into a
// line feed, and leaves every other carriage return.
TEST(UnixTextWriting, WritingBackDropsTheCarriageReturnOfEachLineEnd) {
    const struct {
        std::string file;
        std::string written_back;
    } cases[] = {
        {"a\r\nb\n", "a\nb\n"},
        {"\r", "\r"},
        {"\r\r\n\r", "\r\n\r"},
        {std::string(127, 'x') + "\r\n", std::string(127, 'x') + "\n"},
        {std::string(126, 'x') + "\r\n", std::string(126, 'x') + "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write_records(channel_records(read_in_pieces({c.file}))), c.written_back) << c.file.size();
}

// Sets TALVEN_TEXT, or unsets it for nullptr. A Windows C library has only its own call, and there an
// empty value unsets too, as the program reads both alike.
void set_text_setting(const char* value) {
#ifdef _WIN32
    _putenv_s("TALVEN_TEXT", value ? value : "");
#else
    if (value)
        setenv("TALVEN_TEXT", value, 1);
    else
        unsetenv("TALVEN_TEXT");
#endif
}

// The name in any letter case is the Unix mode, none or an empty one the exact bytes, anything else
// (a blank around the name too) no mode at all.
TEST(HostText, OnlyTheNameChoosesTheUnixMode) {
    using platform::HostText;
    const struct {
        const char* value; // nullptr: unset
        std::optional<HostText> mode;
    } cases[] = {
        {nullptr, HostText::Exact}, {"", HostText::Exact},    {"unix", HostText::Unix},
        {"UNIX", HostText::Unix},   {"Unix", HostText::Unix}, {"unix ", std::nullopt},
        {" unix", std::nullopt},    {"dos", std::nullopt},    {"unixx", std::nullopt},
    };
    for (const auto& c : cases) {
        const char* shown = c.value ? c.value : "unset";
        EXPECT_EQ(platform::host_text_named(c.value), c.mode) << shown;
        set_text_setting(c.value);
        EXPECT_EQ(platform::host_text_from_environment(), c.mode.value_or(HostText::Exact)) << shown;
    }
    set_text_setting(nullptr);
}

} // namespace
