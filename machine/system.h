// The whole machine as the job sees it: the data area with its string area, the screen and keyboard,
// the channels, and the run-time's own state (failures, the job's position, pending subroutine
// returns, the event table). One instance lives for the whole run.
#pragma once

#include "channels/channel_table.h"
#include "channels/item_reader.h"
#include "channels/line_writer.h"
#include "console/item_buffer.h"
#include "console/prompted_entry.h"
#include "console/text_screen.h"
#include "console/tones.h"
#include "control/error_state.h"
#include "control/event_table.h"
#include "platform/pc/fresh_memory.h"
#include "platform/pc/services.h"
#include "values/data_area.h"
#include "values/string_area.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace machine {

struct System {
    // hand_back: the host's part of removing the machine hooks (terminal modes, cursor, what it took
    // over to hear requests to end), run once at the end.
    System(platform::Services& platform_services, std::function<void()> hand_back_to_host);
    // A machine made by new lives in fresh memory: the pages of its data area that a job never uses
    // are never made.
    static void* operator new(std::size_t size) { return platform::take_fresh_memory(size); }
    static void operator delete(void* at, std::size_t size) noexcept {
        platform::give_back_fresh_memory(at, size);
    }

    platform::Services& services;
    values::DataArea data;
    values::StringArea strings;
    console::Tones tones;
    console::TextScreen screen;
    console::ItemBuffer item_buffer;
    console::PromptedEntry entry;
    channels::ChannelTable channels;
    channels::ItemReader reader;
    channels::LineWriter writer;

    control::ErrorState errors;
    control::LineTable lines;
    control::EventTable events;
    control::CodePosition position = 0; // just after the statement being executed
    std::function<void()> trap_handler; // the job line the ErrorTrap names
    std::vector<control::CodePosition> pending_returns;
    std::uint32_t stack_pointer = 0;
    std::uint32_t base_level = 0;
    std::uint32_t reserve_mark = 0;
    int failed_closes = 0;
    std::uint32_t statements = 0; // counts the polls before each statement
    std::pair<std::uint16_t, std::uint16_t> saved_equipment{0, 0};
    std::function<void()> hand_back;
    // The host's way to hold back every request to end the program, once the end is decided.
    std::function<void()> hold_endings;
    // The platform's way to write out the screen's text it holds back until the end, before the
    // output is committed; false when that text could not all be written.
    std::function<bool()> write_final_screen;
    // The platform's way to tell, once the terminal is handed back, the line that says which failure
    // ended the program and what it concerned; always when the host knows the failure's cause, else
    // only where the screen does not show it. None: the failure is told on the screen only.
    std::function<void(const std::string& line, bool has_cause)> tell_failure;
    // The failure that report_failure showed on the screen, 0 when none.
    control::ErrorCode reported_failure = 0;
    // The host's way to end the program with this exit status where leave_program stands, once all
    // of the end is done, as main does on taking the ProgramEnd; it does not return. None:
    // leave_program throws the ProgramEnd to main.
    std::function<void(int exit_status)> end_at_once;
};

} // namespace machine
