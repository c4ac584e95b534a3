// The floor to race the program against: the same items, the same quicksort and the same records,
// on plain pointer-and-length pairs, with no screen, string area or channels. The output replaces its
// file as the program's does (a temporary beside it, synced, renamed over it, the directory synced),
// so that both pay the same for a file that survives a crash; --plain writes it in place instead.
// Usage: talven-floor [--plain] INPUT OUTPUT
#include "tests/models/output_model.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Entry {
    const unsigned char* bytes;
    std::size_t length;
};

// -1, 0 or 1 by unsigned bytes, a proper prefix first.
int compare(const Entry& a, const Entry& b) {
    std::size_t n = a.length < b.length ? a.length : b.length;
    for (std::size_t i = 0; i < n; ++i)
        if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
}

// The job's quicksort on slots 1..n: the first entry of a range is the pivot and travels by
// exchanges, the larger part is put aside, ranges of at most 9 entries are finished by insertion
// through adjacent exchanges.
void sort_entries(std::vector<Entry>& e, long n) {
    long lower[3001], upper[3001];
    long s = 1, l = 1, r = n, i = 0, j = 0;
    lower[1] = 1;
    upper[1] = n;
    for (;;) {
        if (r - l < 9) {
            for (i = l + 1; i <= r; ++i)
                for (long k = i - 1; k >= l && compare(e[k + 1], e[k]) < 0; --k)
                    std::swap(e[k + 1], e[k]);
            l = lower[s];
            r = upper[s];
            if (--s == 0) return;
            continue;
        }
        i = l;
        j = r;
        bool j_moves = true; // the pivot is in slot i while j moves, in slot j while i moves
        for (;;) {
            if (j_moves) {
                if (compare(e[i], e[j]) > 0) {
                    std::swap(e[i], e[j]);
                    j_moves = false;
                    ++i;
                } else {
                    --j;
                }
            } else {
                if (compare(e[j], e[i]) < 0) {
                    std::swap(e[i], e[j]);
                    j_moves = true;
                    --j;
                } else {
                    ++i;
                }
            }
            if (j <= i) break;
        }
        j = i + 1; // the scans have met: the pivot is in slot i
        ++s;
        if (i - l < r - j) {
            lower[s] = j;
            upper[s] = r;
            r = i;
        } else {
            lower[s] = l;
            upper[s] = i;
            l = j;
        }
    }
}

bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_in_place(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && write_all(fd, bytes) && ::close(fd) == 0;
}

bool replace_durably(const std::string& path, const std::string& bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string temporary = directory + "/.floor-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    return synced;
}

} // namespace

int main(int argc, char** argv) {
    const bool plain = argc == 4 && std::string(argv[1]) == "--plain";
    if (argc != 3 && !plain) {
        std::cerr << "usage: talven-floor [--plain] INPUT OUTPUT\n";
        return 2;
    }
    const char* input = argv[argc - 2];
    const std::string output = argv[argc - 1];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << input << '\n';
        return 1;
    }
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    output_model::Items items = output_model::cut_items(file);
    if (items.past_end) return 1;
    std::vector<Entry> entries(items.spans.size() + 1);
    const auto* base = reinterpret_cast<const unsigned char*>(items.arena.data());
    for (std::size_t k = 0; k < items.spans.size(); ++k)
        entries[k + 1] = Entry{base + items.spans[k].start, items.spans[k].length};
    sort_entries(entries, static_cast<long>(items.spans.size()));

    output_model::RecordWriter writer;
    for (std::size_t k = 1; k < entries.size(); ++k)
        writer.line(std::string_view(reinterpret_cast<const char*>(entries[k].bytes), entries[k].length));
    const std::string out = writer.close();
    if (!(plain ? write_in_place(output, out) : replace_durably(output, out))) {
        std::cerr << "cannot write " << output << '\n';
        return 1;
    }
    return 0;
}
