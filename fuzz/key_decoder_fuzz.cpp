// The key decoder on arbitrary bytes, cut into pieces and pauses the input chooses, with the table of
// xterm's description where it is installed: at each pause nothing waits, no more keys came than bytes,
// and the keys are those of the same bytes taken at once; before it no more bytes wait than the longest
// unit holds, so that no run of bytes (Esc held down, a paste) is decoded again at every piece.
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_key_decoder.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
}

const platform::KeyTable& table() {
    static const platform::KeyTable kTable = [] {
        setenv("TERM", "xterm-256color", 1);
        platform::load_terminal_description(STDERR_FILENO);
        return platform::KeyTable::for_loaded_description();
    }();
    return kTable;
}

// A sequence nobody described with Alt, at most 16 parameters, is the longest unit, longer than any
// key string of the description.
constexpr std::size_t kLongestWait = 64;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    table();
    return 0;
}

// The bytes the terminal sends, with a cut wherever 0xFE stands (never a byte of UTF-8), a pause there
// when the byte after it is odd.
struct Piece {
    std::string bytes;
    bool paused = false;
};

std::vector<Piece> pieces_of(const std::uint8_t* data, std::size_t size) {
    std::vector<Piece> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFE) {
            pieces.back().bytes.push_back(static_cast<char>(data[i]));
            continue;
        }
        pieces.back().paused = i + 1 < size && (data[i + 1] & 1) != 0;
        pieces.emplace_back();
        ++i;
    }
    pieces.back().paused = true;
    return pieces;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Piece> pieces = pieces_of(data, size);
    platform::KeyDecoder cut(table(), 0x15);
    platform::KeyDecoder whole(table(), 0x15);
    std::deque<platform::KeyStroke> cut_keys;
    std::deque<platform::KeyStroke> whole_keys;
    std::string since_pause;
    std::size_t keys_at_pause = 0;
    for (const Piece& piece : pieces) {
        cut.take(piece.bytes);
        cut.decode(piece.paused, cut_keys);
        require(cut.waiting_bytes() <= kLongestWait, "more bytes wait than a unit holds");
        since_pause += piece.bytes;
        if (!piece.paused) continue;
        require(!cut.waiting(), "bytes wait after a pause");
        require(cut_keys.size() - keys_at_pause <= since_pause.size(), "more keys than bytes");
        whole.take(since_pause);
        whole.decode(true, whole_keys);
        require(cut_keys == whole_keys, "the pieces decode otherwise than their bytes at once");
        keys_at_pause = cut_keys.size();
        since_pause.clear();
    }
    return 0;
}
