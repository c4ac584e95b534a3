#include "machine/machine_hooks.h"

namespace machine {
namespace {

// Start-up leaves two words on the stack below its top (the return to the system and the job's
// frame), so 190 subroutine returns fit above the reserve.
constexpr std::uint32_t kStartFrame = 4;

control::ErrorCode code_for_critical_error(std::uint8_t code) {
    switch (code) {
    case platform::critical_error::kWriteProtected:
        return control::error::kDiskWriteProtect;
    case platform::critical_error::kNotReady:
        return control::error::kDiskNotReady;
    default:
        return control::error::kDiskMediaError;
    }
}

} // namespace

void start_system(System& sys) {
    sys.stack_pointer = sys.data.size();
    sys.base_level = sys.data.size() - kStartFrame;
    sys.reserve_mark = static_cast<std::uint32_t>(sys.data.string_top()) + 0x81;
    sys.stack_pointer = sys.base_level;
    sys.data.zero(values::layout::kJobVariables, values::layout::kJobVariablesEnd);
    sys.errors = control::ErrorState{};
    sys.errors.level_mark = sys.base_level;
    sys.pending_returns.clear();
    sys.strings.init_string_area();
    sys.screen.start_up();
    install_machine_hooks(sys);
    sys.tones.empty_queue();
    sys.channels.prepare_devices();
}

void install_machine_hooks(System& sys) {
    platform::clear_break();
    sys.services.disk.set_critical_error_handler(
        [](std::uint8_t code) { control::raise_error(code_for_critical_error(code)); });
    sys.saved_equipment = {sys.services.low.equipment_word, sys.services.low.equipment_word2};
}

void remove_machine_hooks(System& sys) {
    sys.services.low.equipment_word = sys.saved_equipment.first;
    sys.services.low.equipment_word2 = sys.saved_equipment.second;
    sys.services.disk.set_critical_error_handler(nullptr);
    sys.services.printers.finish();
    if (sys.hand_back) sys.hand_back();
}

void begin_job(System& sys) {
    sys.errors.level_mark = sys.base_level;
    sys.stack_pointer = sys.base_level;
}

void prepare_event_traps(System& sys) {
    sys.events.clear();
}

// No source can be switched on in this system, so a queued event finds its source off and is dropped.
void take_pending_event(System& sys) {
    if (sys.errors.handling != 0) return;
    sys.events.queue_head = static_cast<std::uint8_t>((sys.events.queue_head + 1) % sys.events.queue.size());
    --sys.events.pending;
}

} // namespace machine
