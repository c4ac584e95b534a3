// The key decoder on the common sequences, fed bytes as a terminal sends them: in pieces, with or
// without a pause as long as the escape delay after them, in a UTF-8 locale.
#include "platform/terminal/terminal_key_decoder.h"

#include <algorithm>
#include <clocale>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::KeyDecoder;
using platform::KeyStroke;
using platform::KeyTable;

std::string describe(const std::deque<KeyStroke>& keys) {
    std::string text;
    for (const KeyStroke& key : keys)
        text += "{" + std::to_string(key.code) + ", " + std::to_string(key.scan) + "} ";
    return text;
}

std::string describe(const std::vector<KeyStroke>& keys) {
    return describe(std::deque<KeyStroke>(keys.begin(), keys.end()));
}

class KeyDecoderTest : public testing::Test {
  protected:
    void SetUp() override {
        found_ = std::setlocale(LC_CTYPE, nullptr);
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, found_.c_str()); }

    KeyDecoder decoder{KeyTable::common_sequences(), 0};
    std::deque<KeyStroke> keys;

  private:
    std::string found_;
};

struct Piece {
    std::string_view bytes;
    bool paused; // no byte came within the escape delay after these
};

struct Decoding {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<KeyStroke> keys;
};

// Boundaries: each unfinished form (a sequence of the table, one nobody described, Esc, a UTF-8
// character) with the rest before the pause and after it; bytes that are no character.
const Decoding kDecodings[] = {
    {"Left in one piece", {{"\033[D", false}}, {{0, 75}}},
    {"Left, the rest before the pause", {{"\033", false}, {"[", false}, {"D", true}}, {{0, 75}}},
    {"Left cut by the pause", {{"\033[", true}, {"D", true}}, {{0, 26}, {'D', 32}}},
    {"Esc cut by the pause from a letter", {{"\033", true}, {"a", true}}, {{27, 1}, {'a', 30}}},
    {"Alt-a", {{"\033", false}, {"a", true}}, {{0, 30}}},
    {"Alt-Esc", {{"\033\033", true}}, {{0, 1}}},
    {"Alt-Esc in pieces", {{"\033", false}, {"\033", false}}, {{0, 1}}},
    {"Alt-Up", {{"\033\033[A", false}}, {{0, 0}}},
    {"Alt-Esc, then Esc after the pause", {{"\033\033", true}, {"\033", true}}, {{0, 1}, {27, 1}}},
    // A held Esc key repeats faster than the escape delay: every Esc of the run is the Esc key.
    {"three Esc", {{"\033\033\033", true}}, {{27, 1}, {27, 1}, {27, 1}}},
    {"a held Esc, byte by byte",
     {{"\033", false}, {"\033", false}, {"\033", false}, {"\033", false}, {"\033", false}, {"\033", true}},
     {{27, 1}, {27, 1}, {27, 1}, {27, 1}, {27, 1}, {27, 1}}},
    {"a held Esc, then Up", {{"\033\033\033\033[A", false}}, {{27, 1}, {27, 1}, {27, 1}, {0, 72}}},
    {"a held Esc, then Alt-a", {{"\033\033\033\033a", false}}, {{27, 1}, {27, 1}, {27, 1}, {0, 30}}},
    {"a held Esc, a pause, Alt-Esc",
     {{"\033\033\033", true}, {"\033\033", true}},
     {{27, 1}, {27, 1}, {27, 1}, {0, 1}}},
    {"a held Esc, Alt-x, Alt-Esc", {{"\033\033\033x\033\033", true}}, {{27, 1}, {27, 1}, {0, 45}, {0, 1}}},
    {"Ctrl-Left in pieces", {{"\033[1;", false}, {"5", false}, {"D", false}}, {{0, 115}}},
    {"unknown sequence in pieces", {{"\033[99", false}, {"~x", false}}, {{0, 0}, {'x', 45}}},
    {"unknown sequence cut by the pause", {{"\033[1;5", true}, {"Q", true}}, {{0, 0}, {'Q', 16}}},
    {"unknown SS3 cut by the pause", {{"\033O5", true}}, {{0, 0}}},
    {"Alt-O cut by the pause", {{"\033O", true}, {"D", true}}, {{0, 24}, {'D', 32}}},
    {"a sequence at most 16 parameters long",
     {{"\033[1234567890123456789m", true}},
     {{0, 0}, {'7', 8}, {'8', 9}, {'9', 10}, {'m', 50}}},
    {"bracketed paste", {{"\033[200~ab\033[201~", false}}, {{0, 0}, {'a', 30}, {'b', 48}, {0, 0}}},
    {"e acute in pieces", {{"\xc3", false}, {"\xa9", false}}, {{0x82, 0}}},
    {"e acute cut by the pause", {{"\xc3", true}, {"\xa9z", true}}, {{'z', 44}}},
    {"bytes that are no character, then keys",
     {{"\xff"
       "a\x80"
       "b\xe2\x82"
       "c",
       false}},
     {{'a', 30}, {'b', 48}, {'c', 46}}},
    {"Esc before a byte that is no character",
     {{"\033\xff"
       "a",
       false}},
     {{27, 1}, {'a', 30}}},
    {"Alt with e acute", {{"\033\xc3\xa9", false}}, {{0, 0}}},
};

TEST_F(KeyDecoderTest, DecodesPiecesAsTheyArrive) {
    for (const Decoding& decoding : kDecodings) {
        KeyDecoder fresh{KeyTable::common_sequences(), 0};
        std::deque<KeyStroke> got;
        for (const Piece& piece : decoding.pieces) {
            fresh.take(piece.bytes);
            fresh.decode(piece.paused, got);
        }
        fresh.decode(true, got);
        EXPECT_EQ(describe(got), describe(decoding.keys)) << decoding.what;
        EXPECT_FALSE(fresh.waiting()) << decoding.what;
    }
}

// Until the pause nothing is decided about bytes that may still become something else; once it has
// come, they are taken for what they are and nothing waits.
TEST_F(KeyDecoderTest, UnfinishedBytesWaitForThePause) {
    struct Unfinished {
        std::string_view bytes;
        std::vector<KeyStroke> after_the_pause;
    };
    const Unfinished unfinished[] = {
        {"\033", {{27, 1}}},    {"\033[", {{0, 26}}},   {"\033[2", {{0, 0}}},
        {"\033[1;5", {{0, 0}}}, {"\033[[", {{0, 0}}},   {"\033O", {{0, 24}}},
        {"\033O5", {{0, 0}}},   {"\033\033", {{0, 1}}}, {"\033\033\033", {{27, 1}, {27, 1}, {27, 1}}},
        {"\xc3", {}},           {"\xe2\x94", {}},       {"a\033", {{'a', 30}, {27, 1}}},
    };
    for (const Unfinished& bytes : unfinished) {
        KeyDecoder fresh{KeyTable::common_sequences(), 0};
        std::deque<KeyStroke> got;
        fresh.take(bytes.bytes);
        fresh.decode(false, got);
        EXPECT_TRUE(fresh.waiting()) << describe(got);
        fresh.decode(true, got);
        EXPECT_FALSE(fresh.waiting());
        EXPECT_EQ(describe(got), describe(bytes.after_the_pause));
    }
}

// Without a pause between them, how the bytes were cut into pieces changes nothing.
TEST_F(KeyDecoderTest, PiecesWithoutAPauseDecodeAsOne) {
    const std::string bytes =
        "ab\033[D\033OA\033[1;5C\xc3\xa9\033a\033[200~x\033[201~\033O7Q\xff\033[[A\r\x7f";
    decoder.take(bytes);
    decoder.decode(true, keys);
    for (std::size_t cut = 1; cut < 4; ++cut) {
        KeyDecoder pieces{KeyTable::common_sequences(), 0};
        std::deque<KeyStroke> got;
        for (std::size_t at = 0; at < bytes.size(); at += cut) {
            pieces.take(std::string_view(bytes).substr(at, cut));
            pieces.decode(false, got);
        }
        pieces.decode(true, got);
        EXPECT_EQ(describe(got), describe(keys)) << "pieces of " << cut;
    }
}

// A long run of Esc (a backlog, a paste) is as many Esc keys, taken at once or byte by byte; before
// the pause at most the last two wait (the last one when they came at once), so that the run costs time in
// proportion to its length.
TEST_F(KeyDecoderTest, LongRunsOfEscAreEscKeys) {
    const std::clock_t start = std::clock();
    for (const std::size_t length : {std::size_t{4}, std::size_t{1000}, std::size_t{100000}}) {
        const std::string run(length, '\033');
        KeyDecoder whole{KeyTable::common_sequences(), 0};
        std::deque<KeyStroke> whole_keys;
        whole.take(run);
        whole.decode(false, whole_keys);
        EXPECT_EQ(whole.waiting_bytes(), 1u) << length;
        whole.decode(true, whole_keys);
        KeyDecoder bytes{KeyTable::common_sequences(), 0};
        std::deque<KeyStroke> byte_keys;
        std::size_t most_waiting = 0;
        for (const char byte : run) {
            bytes.take(std::string_view(&byte, 1));
            bytes.decode(false, byte_keys);
            most_waiting = std::max(most_waiting, bytes.waiting_bytes());
        }
        bytes.decode(true, byte_keys);
        EXPECT_EQ(most_waiting, 2u) << length;
        const std::deque<KeyStroke> expected(length, KeyStroke{27, 1});
        EXPECT_TRUE(whole_keys == expected) << length << ": " << describe(whole_keys).substr(0, 80);
        EXPECT_TRUE(byte_keys == expected) << length << ": " << describe(byte_keys).substr(0, 80);
    }
    // Linear, a few milliseconds; a run parsed again at every byte takes minutes.
    EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 20.0);
}

TEST_F(KeyDecoderTest, LineFeedAndTheEraseCharacter) {
    KeyDecoder erasing{KeyTable::common_sequences(), 0x17};
    erasing.take("\n\x17\x15");
    erasing.decode(true, keys);
    erasing.set_line_feed_is_enter(false);
    erasing.take("\n");
    erasing.decode(true, keys);
    EXPECT_EQ(describe(keys), describe(std::vector<KeyStroke>{{13, 28}, {8, 14}, {0x15, 22}, {10, 36}}));
}

} // namespace
