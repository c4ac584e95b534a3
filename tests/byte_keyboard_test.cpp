// The keyboard for input that is no terminal: each byte one key, line ends as Enter, the end of the
// input as the break key.
#include "platform/pc/signals.h"
#include "platform/terminal/byte_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::KeyStroke;

class ByteKeyboard : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(fds_), 0);
        keyboard_ = std::make_unique<platform::ByteKeyboard>(fds_[0], [this] { ++presents_; });
        platform::clear_break();
    }
    void TearDown() override {
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
        platform::clear_break();
    }
    void type(std::string_view bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void end_input() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    std::vector<int> codes() {
        std::vector<int> got;
        while (keyboard_->key_waiting())
            got.push_back(keyboard_->read_key().code);
        return got;
    }

    int fds_[2] = {-1, -1};
    int presents_ = 0;
    std::unique_ptr<platform::ByteKeyboard> keyboard_;
};

TEST_F(ByteKeyboard, EachByteIsOneKeyWithItsScanCode) {
    type("a\x1b\x03\xe9");
    ASSERT_TRUE(keyboard_->key_waiting());
    EXPECT_EQ(keyboard_->read_key(), (KeyStroke{'a', 30}));
    EXPECT_EQ(keyboard_->read_key(), (KeyStroke{27, 1}));
    EXPECT_EQ(keyboard_->read_key(), (KeyStroke{3, 46}));
    EXPECT_EQ(keyboard_->read_key(), (KeyStroke{0xE9, 0}));
    EXPECT_FALSE(keyboard_->key_waiting());
}

TEST_F(ByteKeyboard, LineEndsAreOneEnterEach) {
    // LF, CR LF and a lone CR are one Enter each; LF CR are two.
    type("a\nb\r\nc\rd\n\re");
    EXPECT_EQ(codes(), (std::vector<int>{'a', 13, 'b', 13, 'c', 13, 'd', 13, 13, 'e'}));
    // A CR LF split between two reads is still one Enter.
    type("x\r");
    EXPECT_EQ(codes(), (std::vector<int>{'x', 13}));
    type("\ny");
    EXPECT_EQ(codes(), (std::vector<int>{'y'}));
}

TEST_F(ByteKeyboard, WaitReturnsWithTheKeyAfterBringingTheDisplayUpToDate) {
    type("k");
    keyboard_->wait_for_key();
    EXPECT_EQ(presents_, 1);
    EXPECT_TRUE(keyboard_->key_waiting());
    EXPECT_FALSE(platform::break_raised());
}

TEST_F(ByteKeyboard, EndOfInputWhileAKeyIsAwaitedIsTheBreakKey) {
    type("z");
    end_input();
    keyboard_->wait_for_key();
    EXPECT_FALSE(platform::break_raised()) << "keys before the end come first";
    EXPECT_EQ(codes(), std::vector<int>{'z'});
    keyboard_->wait_for_key();
    EXPECT_TRUE(platform::break_raised());
    EXPECT_FALSE(keyboard_->key_waiting());
}

TEST_F(ByteKeyboard, FlushDropsOnlyWhatWasRead) {
    type("ab");
    ASSERT_TRUE(keyboard_->key_waiting());
    keyboard_->flush_typeahead();
    EXPECT_FALSE(keyboard_->key_waiting()) << "the keys read are dropped";
    type("c");
    EXPECT_EQ(codes(), std::vector<int>{'c'});
}

} // namespace
