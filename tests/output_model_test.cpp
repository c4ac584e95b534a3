// The independent model of a whole job's output that the soak test and the floor rely on: its items
// follow the item reader's rules, its order is unsigned bytes with a proper prefix first, and its file
// is whole records with the end mark and the stale tail of the record buffer.
#include "tests/models/output_model.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct ItemCase {
    const char* what;
    std::string file;
    std::vector<std::string> items;
    bool past_end = false;
};

std::vector<std::string> items_of(const output_model::Items& items) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < items.spans.size(); ++i)
        out.emplace_back(items.view(i));
    return out;
}

// Files end with the end mark unless the case is about the end of the data itself.
const ItemCase kItemCases[] = {
    {"comma and blank", "Smith, John\r\n\x1a", {"Smith", "John"}},
    {"quoted comma", "\"Smith, John\"\r\n\x1a", {"Smith, John"}},
    {"blanks around", "  abc  \r\n\x1a", {"abc"}},
    {"quoted blanks kept", "\"  abc  \"\r\n\x1a", {"  abc  "}},
    {"quoted then more", "\"ab\"cd,ef\r\n\x1a", {"ab", "cd", "ef"}},
    {"empty line and blank line", "\r\n   \r\n\x1a", {"", ""}},
    {"empty between commas", "a,,b\r\n\x1a", {"a", "", "b"}},
    {"trailing comma", "a,\r\n\x1a", {"a", ""}},
    {"quote inside is ordinary", "5\" disk\r\n\x1a", {"5\" disk"}},
    {"unclosed quote runs on", "\"ab\r\ncd\x1a", {"ab\r\ncd"}},
    {"carriage return alone", "a\rb\r\x1a", {"a", "b"}},
    {"line feeds join", "a\nb\n\x1a", {"ab"}},
    {"line feeds and one carriage return dropped", "a\n\n\rb\r\n\x1a", {"ab"}},
    {"tab removed at start, kept at end", "\tx\t\r\n\x1a", {"x\t"}},
    {"zero bytes ignored", "a\0b\0\r\n\x1a"s, {"ab"}},
    {"zero fill gives one extra item", "a\r\nb\r\n", {"a", "b", ""}},
    {"whole record has no extra item", std::string(126, 'q') + "\r\n", {std::string(126, 'q')}},
    {"blanks before the end mark", "a\r\n   \x1a", {"a"}, true},
    {"empty file", "", {}},
    {"end mark first",
     "\x1a"
     "abc\r\n",
     {}},
    {"bytes after the end mark unread",
     "a\r\n\x1a"
     "b\r\n",
     {"a"}},
    {"tab then quote reads as quoted", "\t\"a,b\"\r\n\x1a", {"a", "b\""}},
    {"300 characters cut at 255",
     std::string(300, 'x') + "\r\n\x1a",
     {std::string(255, 'x'), std::string(45, 'x')}},
    {"cut item loses trailing blanks",
     std::string(250, 'x') + std::string(10, ' ') + "y\r\n\x1a",
     {std::string(250, 'x'), "y"}},
    {"unclosed quote cut at 254",
     "\"" + std::string(300, 'x') + "\x1a",
     {std::string(254, 'x'), std::string(46, 'x')}},
    {"closing quote then blanks and carriage return", "\"a\"  \r\nb\r\n\x1a", {"a", "b"}},
};

TEST(OutputModel, ItemsFollowTheItemReader) {
    for (const ItemCase& c : kItemCases) {
        const output_model::Items items = output_model::cut_items(c.file);
        EXPECT_EQ(items_of(items), c.items) << c.what;
        EXPECT_EQ(items.past_end, c.past_end) << c.what;
    }
}

TEST(OutputModel, OrderIsUnsignedBytesWithAProperPrefixFirst) {
    EXPECT_TRUE(output_model::comes_before("", "A"));
    EXPECT_TRUE(output_model::comes_before("AB", "ABC"));
    EXPECT_FALSE(output_model::comes_before("ABC", "AB"));
    EXPECT_TRUE(output_model::comes_before("AZZZ", "B"));
    EXPECT_TRUE(output_model::comes_before("Z", "a"));
    EXPECT_TRUE(output_model::comes_before("z", "\xe9"));
    EXPECT_FALSE(output_model::comes_before("q", "q"));
}

TEST(OutputModel, FileIsWholeRecordsWithTheEndMarkAndTheStaleTail) {
    EXPECT_EQ(output_model::expected_output("\x1a", 6, 7), "\x1a"s + std::string(127, '\0'));
    // 300 data bytes: the end mark at 300, then what the buffer held from the second record.
    std::string file;
    std::vector<std::string> lines;
    for (int k = 0; k < 25; ++k) {
        lines.push_back(std::string(8, static_cast<char>('a' + k)) + std::to_string(10 + k));
        file += lines.back() + "\r\n";
    }
    const auto out = output_model::expected_output(file + "\x1a", 6, 7);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 384u);
    EXPECT_EQ((*out)[300], '\x1a');
    EXPECT_EQ(out->substr(301), out->substr(173, 83));
    EXPECT_EQ(out->substr(0, 12), "aaaaaaaa10\r\n");
}

// 18,012 bytes hold the entries with names of 6 and 7 characters; 20 of them must stay free.
TEST(OutputModel, JobFailsWhenTheStringAreaCannotHoldIt) {
    EXPECT_EQ(output_model::entry_capacity(6, 7), 18012u);
    const auto ones = [](int n) {
        std::string file;
        for (int k = 0; k < n; ++k)
            file += std::string(1, static_cast<char>('a' + k % 26)) + "\r\n";
        return file + "\x1a";
    };
    EXPECT_TRUE(output_model::expected_output(ones(4498), 6, 7).has_value());
    EXPECT_FALSE(output_model::expected_output(ones(4499), 6, 7).has_value());
    // n commas make n empty items: the end mark follows the last one.
    EXPECT_TRUE(output_model::expected_output(std::string(5000, ',') + "\x1a", 6, 7).has_value());
    EXPECT_FALSE(output_model::expected_output(std::string(5001, ',') + "\x1a", 6, 7).has_value());
    EXPECT_FALSE(output_model::expected_output("a\r\n  \x1a", 6, 7).has_value());
}

} // namespace
