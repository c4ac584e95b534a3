// The machine's 128-byte records of a host file kept as Unix text: the record numbers of the
// machine's form laid over the host bytes, which are read forward from wherever a record begins and
// written in sequence, never the whole file in memory.
#pragma once

#include "platform/pc/unix_text.h"

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace platform {

// The host file's own bytes, as the records of its machine form reach them. Offsets are 64 bits
// whatever the host's own type for them is.
class HostBytes {
  public:
    // Host record `record` (the 128 bytes at record x 128; for a FIFO the next 128): the count read,
    // 0 at the end, fewer than 128 for the last one, or -1 with errno set.
    virtual ssize_t read_host(std::uint32_t record, std::uint8_t* into) = 0;
    // Writes `size` bytes at `offset` (for a FIFO after the last); false with errno set.
    virtual bool write_host(std::int64_t offset, const std::uint8_t* from, std::size_t size) = 0;
    // The file keeps only its bytes before `offset`.
    virtual void cut_host(std::int64_t offset) = 0;

  protected:
    ~HostBytes() = default;
};

class TextRecords {
  public:
    // A FIFO or device (sequential) has no positions: its records follow one another.
    explicit TextRecords(bool sequential) : sequential_(sequential) {}

    // Machine record `record` into `into`: the count of its bytes (0 past the end mark's record,
    // fewer than 128 for that record), or -1 with errno set. An earlier record than the last one
    // read is found by reading again from the start.
    ssize_t read(HostBytes& host, std::uint32_t record, std::uint8_t* into);
    // Stores machine record `record`, which follows the last one written; false with errno set,
    // EINVAL for a record out of sequence.
    bool write(HostBytes& host, std::uint32_t record, const std::uint8_t* from);
    // Stores what the text still owes at its end; nothing after a failed write.
    bool finish(HostBytes& host);
    // After a failed write: the host file keeps what the records before the failing one stored.
    void cut(HostBytes& host);

  private:
    bool pull(HostBytes& host);
    void restart();

    bool sequential_;
    // Reading: the machine bytes from machine offset buffer_start_, made from the host records
    // before next_host_.
    UnixTextReading reading_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t buffer_start_ = 0;
    std::uint32_t next_host_ = 0;
    bool host_ended_ = false;
    std::uint32_t next_read_ = 0;
    // Writing: the host bytes stored so far, and where the last record's began.
    UnixTextWriting writing_;
    std::vector<std::uint8_t> out_;
    std::int64_t stored_ = 0;
    std::int64_t last_start_ = 0;
    std::uint32_t next_write_ = 0;
    bool failed_ = false;
};

} // namespace platform
