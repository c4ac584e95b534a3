// How the system fails and ends: a failure is raised as an exception carrying its ErrorCode and
// caught only by the two failure routes (keyboard entry's retry and the trap dispatch); an internal
// stop carries its message up to the end of the program; the end itself unwinds to main with its kind.
#pragma once

#include "platform/pc/ending.h"

#include <cstdint>
#include <string>

namespace control {

using ErrorCode = std::uint8_t;

namespace error {
inline constexpr ErrorCode SyntaxError = 2;
inline constexpr ErrorCode ReturnWithoutGosub = 3;
inline constexpr ErrorCode IllegalFunctionCall = 5;
inline constexpr ErrorCode Overflow = 6;
inline constexpr ErrorCode OutOfMemory = 7;
inline constexpr ErrorCode SubscriptOutOfRange = 9;
inline constexpr ErrorCode DivisionByZero = 11;
inline constexpr ErrorCode OutOfStringSpace = 14;
inline constexpr ErrorCode StringFormulaTooComplex = 16;
inline constexpr ErrorCode NoResume = 19;
inline constexpr ErrorCode DeviceTimeout = 24;
inline constexpr ErrorCode DeviceFault = 25;
inline constexpr ErrorCode OutOfPaper = 27;
inline constexpr ErrorCode BadFileNumber = 52;
inline constexpr ErrorCode FileNotFound = 53;
inline constexpr ErrorCode BadFileMode = 54;
inline constexpr ErrorCode FileAlreadyOpen = 55;
inline constexpr ErrorCode DeviceIoError = 57;
inline constexpr ErrorCode DiskFull = 61;
inline constexpr ErrorCode InputPastEnd = 62;
inline constexpr ErrorCode BadFileName = 64;
inline constexpr ErrorCode TooManyFiles = 67;
inline constexpr ErrorCode DeviceUnavailable = 68;
inline constexpr ErrorCode DiskWriteProtect = 70;
inline constexpr ErrorCode DiskNotReady = 71;
inline constexpr ErrorCode DiskMediaError = 72;
} // namespace error

// The message of a code as the ErrorCode table gives it, or "Unprintable error".
const char* error_message(ErrorCode code);

struct Failure {
    ErrorCode code;
};

// Abandons the operation wherever it stands; the failure routes take it from there.
[[noreturn]] void raise_error(ErrorCode code);

// An internal-error stop ("Internal Error - String Space Corrupt", ...): the text is shown after a
// line end, followed by a line end, and the program stops with end kind 4 without closing channels.
struct InternalStop {
    std::string message;
};

// The break key taken at a key wait or while waiting to queue a tone: "*Break*" has been shown; the
// program ends as after an untrapped failure, without a line number.
struct BreakKey {};

// A request to end the program from outside the job (see platform/pc/ending.h), taken at a key wait or
// before a statement.
struct Termination {
    platform::Ending ending;
};

enum class EndKind : std::uint8_t { Normal = 0, Failure = 3, InternalStop = 4 };

// Thrown by leave_program once the machine is handed back; main has the host turn it into the exit
// status.
struct ProgramEnd {
    EndKind kind;
    int exit_status;
    // Not None: the end a request asked for, which the host makes its own way once it has the terminal
    // back (a Unix host: by the signal that asked); exit_status is then that of a failure.
    platform::Ending ending = platform::Ending::None;
};

} // namespace control
