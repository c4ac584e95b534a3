// The item reader: the end-of-data test, the byte level of input channels (the end mark 0x1A ends a
// disk file's data; the keyboard gives keystrokes) and cutting one text item out of the byte stream
// into the item buffer, which parse_text_item turns into a temporary text.
#pragma once

#include "channels/channel_table.h"
#include "console/item_buffer.h"
#include "platform/pc/services.h"
#include "values/string_area.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace console {
class TextScreen;
}

namespace channels {

class ItemReader {
  public:
    ItemReader(platform::Services& services, values::StringArea& area, console::TextScreen& screen,
               console::ItemBuffer& buffer, ChannelTable& table);

    // Raises error::kBadFileNumber when the channel is not open.
    void select_input_channel(std::uint16_t number);
    // -1 at the end of the channel's data, else 0. Raises error::kBadFileNumber (not open),
    // BadFileMode (a disk file open for output) or IllegalFunctionCall (a device).
    std::int16_t at_end_of_data(std::uint16_t number);
    // The next item of the current channel as a temporary text (or the shared empty value); raises
    // error::kInputPastEnd when the data ends before the item's first byte that is not a blank.
    values::TextDescriptor read_item();
    // at_end_of_data (number), select_input_channel (number), read_item and assign_text of the item to
    // target, a variable, in one short road where none of them can fail and no record is read: the
    // channel heads the open list as a disk file open for input, its buffer holds the next item whole
    // and unquoted, and the string area takes it at its search start. Everything ends as after the
    // four; false, with nothing changed, in every other state.
    bool load_plain_item(std::uint16_t number, values::TextDescriptor target);
    // load_plain_item for the variables of a table, first and the slots after it (a descriptor's 4
    // bytes apart), in turn, as long as it would be taken: the items that follow one another whole and
    // unquoted in the channel's record, at most `slots` of them. Everything ends as after as many
    // load_plain_item; the number of items loaded, 0 with nothing changed.
    std::size_t load_plain_items(std::uint16_t number, values::TextDescriptor first, std::size_t slots);
    // Whether the channel heads the open list as a disk file open for input whose buffer holds no
    // byte left, so that the end test reads the next record; changes nothing.
    bool buffer_used_up(std::uint16_t number);

    // The byte level of the current channel: the next byte, none at the end of the data; and giving
    // back the byte last delivered.
    std::optional<std::uint8_t> read_byte();
    void unread_byte();

  private:
    Channel current_channel();
    // read_item on a device: every byte through read_byte.
    values::TextDescriptor read_device_item();
    bool disk_at_end(Channel& channel);
    std::uint8_t keyboard_read_byte();

    platform::Services& services_;
    values::StringArea& area_;
    console::TextScreen& screen_;
    console::ItemBuffer& buffer_;
    ChannelTable& table_;
    std::uint8_t last_byte_ = 0;
};

} // namespace channels
