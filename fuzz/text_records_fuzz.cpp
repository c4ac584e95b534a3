// The records of a Unix text file on arbitrary bytes: read in an order the input chooses, every
// record is the record of the file's machine form at its place (worked out here byte by byte), and
// the machine form written back as a channel writes it stores the file with each CR LF made LF.
#include "platform/pc/text_records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "text records: %s\n", what);
    std::abort();
}

class MemoryHost : public platform::HostBytes {
  public:
    explicit MemoryHost(std::string bytes) : file(std::move(bytes)) {}
    ssize_t read_host(std::uint32_t record, std::uint8_t* into) override {
        const std::size_t at = static_cast<std::size_t>(record) * 128;
        if (at >= file.size()) return 0;
        const std::size_t count = std::min<std::size_t>(128, file.size() - at);
        std::memcpy(into, file.data() + at, count);
        return static_cast<ssize_t>(count);
    }
    bool write_host(std::int64_t offset, const std::uint8_t* from, std::size_t size) override {
        const auto at = static_cast<std::size_t>(offset);
        require(at == file.size(), "a write that does not follow the last");
        file.append(reinterpret_cast<const char*>(from), size);
        return true;
    }
    void cut_host(std::int64_t offset) override { file.resize(static_cast<std::size_t>(offset)); }
    std::string file;
};

std::string machine_form(const std::string& file) {
    std::string machine;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) machine += '\r';
        machine += file[i];
    }
    return machine + '\x1a';
}

void check_reading(const std::string& file, const std::uint8_t* order, std::size_t order_size) {
    const std::string machine = machine_form(file);
    const auto records = static_cast<std::uint32_t>(machine.size() / 128 + 2);
    MemoryHost host(file);
    platform::TextRecords text(false);
    for (std::size_t k = 0; k < order_size + records; ++k) {
        // First the order the input gives, then every record forward.
        const std::uint32_t record =
            k < order_size ? order[k] % records : static_cast<std::uint32_t>(k - order_size);
        std::uint8_t into[128];
        const ssize_t count = text.read(host, record, into);
        const std::size_t start = static_cast<std::size_t>(record) * 128;
        const std::string expected = start < machine.size() ? machine.substr(start, 128) : "";
        require(count == static_cast<ssize_t>(expected.size()), "a record's count");
        require(std::memcmp(into, expected.data(), expected.size()) == 0, "a record's bytes");
    }
}

void check_writing(std::string file) {
    file.erase(std::remove(file.begin(), file.end(), '\x1a'), file.end());
    const std::string machine = machine_form(file);
    MemoryHost host("");
    platform::TextRecords text(false);
    std::string buffer(128, '\0');
    for (std::size_t start = 0; start < machine.size(); start += 128) {
        const std::string part = machine.substr(start, 128);
        buffer.replace(0, part.size(), part);
        require(text.write(host, static_cast<std::uint32_t>(start / 128),
                           reinterpret_cast<const std::uint8_t*>(buffer.data())),
                "a write refused");
    }
    require(text.finish(host), "the finish refused");
    std::string expected;
    for (std::size_t i = 0; i < file.size(); ++i)
        if (!(file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) expected += file[i];
    require(host.file == expected, "the stored Unix form");
}

} // namespace

// The first byte says how many of the next bytes give the order of reads; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t order_size = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::string file(reinterpret_cast<const char*>(data + 1 + order_size), size - 1 - order_size);
    check_reading(file, data + 1, order_size);
    check_writing(file);
    return 0;
}
