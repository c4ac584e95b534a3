// The line writer: selecting an output channel, a text as one line with the fit test, the line end
// of each kind, and the byte level of disk files, the screen and the printers with their status
// tests. Columns count from 0 here: the screen's is its cursor column less 1.
#pragma once

#include "channels/channel_table.h"
#include "platform/pc/services.h"
#include "values/string_area.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace console {
class TextScreen;
}

namespace channels {

class LineWriter {
  public:
    LineWriter(platform::Services& services, values::StringArea& area, console::TextScreen& screen,
               ChannelTable& table);

    // Raises error::kBadFileNumber when the channel is not open, BadFileMode when it is open for input.
    void select_output_channel(std::uint16_t number);
    // The text's bytes unchanged, then a line end; a temporary text is released afterwards. With no
    // channel selected the line goes to the screen.
    void write_line(values::TextDescriptor text);
    // select_output_channel (number) and write_line (text) in one short road where neither can fail
    // and no record is written: the channel heads the open list as a disk file open for output, of
    // width 255, and the text and its line end fit the rest of its buffer. Everything ends as after
    // the two; false, with nothing changed, in every other state.
    bool write_plain_line(std::uint16_t number, values::TextDescriptor text);
    // write_plain_line for the variables of a table, first and the slots after it (a descriptor's 4
    // bytes apart), in turn, as long as it would be taken: the lines that fit the rest of the channel's
    // buffer one after another, at most `lines` of them. Everything ends as after as many
    // write_plain_line; the number of lines written, 0 with nothing changed.
    std::size_t write_plain_lines(std::uint16_t number, values::TextDescriptor first, std::size_t lines);
    // What the caller does before a line of such a run, line k of it, is written across the end of the
    // buffer, where writing the record may fail: it puts everything else where the general road has it
    // at that moment, and says whether the run may go on, changing nothing where it may not.
    using AcrossRecords = std::function<bool(std::size_t k)>;
    // write_plain_lines that also writes the lines that do not fit the rest of the buffer, each as
    // write_line writes it, once `across` has let it: the records are written where write_line writes
    // them, and fail as it fails.
    std::size_t write_plain_lines(std::uint16_t number, values::TextDescriptor first, std::size_t lines,
                                  const AcrossRecords& across);
    void end_line();
    void write_byte(std::uint8_t byte);

  private:
    // write_line through the fit test and write_byte, for every kind of channel and the console.
    void write_line_bytewise(std::optional<Channel> channel, values::TextDescriptor text);
    int width(Channel& channel);
    int column(Channel& channel);
    void printer_write_byte(Channel& channel, std::uint8_t byte);
    void send_to_printer(int printer, std::uint8_t byte);

    platform::Services& services_;
    values::StringArea& area_;
    console::TextScreen& screen_;
    ChannelTable& table_;
};

} // namespace channels
