// The host text mode: with TALVEN_TEXT=unix a disk file on the host is a Unix text file (lines ended
// by a line feed, no end mark), which the machine sees in its own text form (lines ended by carriage
// return and line feed, the end mark after the last byte). The setting and the two conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

enum class HostText { Exact, Unix };

// The mode a value of TALVEN_TEXT names: Unix for "unix" in any letter case, the exact bytes for none
// or an empty one; none for any other value, which the program refuses at its start.
std::optional<HostText> host_text_named(const char* value);
// The mode TALVEN_TEXT names, the exact bytes when it names none.
HostText host_text_from_environment();

// Reading: the machine form of a Unix text file, made as its bytes come, in pieces of any size.
class UnixTextReading {
  public:
    // Appends the machine form of the file's next bytes: a line feed not preceded by a carriage
    // return becomes carriage return and line feed; every other byte stays as it is.
    void expand(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out);
    // Appends what follows the file's last byte: the end mark.
    void end(std::vector<std::uint8_t>& out) const;

  private:
    bool after_carriage_return_ = false;
};

// Writing: the Unix form of the records that the machine writes to a text file, one after another.
class UnixTextWriting {
  public:
    // Appends the Unix form of the next 128-byte record: carriage return and line feed become a line
    // feed, also when a record boundary falls between them. What may be the end of the text is kept
    // back until a further record shows it to be data: the record's part from its first end mark on,
    // or else its trailing zero bytes; and a carriage return last of all, until the next byte.
    void record(const std::uint8_t* record, std::vector<std::uint8_t>& out);
    // Appends what the text still owes after its last record: a carriage return kept back. The end
    // mark, what follows it and the zero fill of the last record are not stored.
    void end(std::vector<std::uint8_t>& out);

  private:
    void shrink(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out);

    std::vector<std::uint8_t> kept_; // machine bytes that may be the end of the text
    bool carriage_return_kept_ = false;
};

} // namespace platform
