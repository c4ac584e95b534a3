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
inline constexpr ErrorCode kSyntaxError = 2;
inline constexpr ErrorCode kReturnWithoutGosub = 3;
inline constexpr ErrorCode kIllegalFunctionCall = 5;
inline constexpr ErrorCode kOverflow = 6;
inline constexpr ErrorCode kOutOfMemory = 7;
inline constexpr ErrorCode kSubscriptOutOfRange = 9;
inline constexpr ErrorCode kDivisionByZero = 11;
inline constexpr ErrorCode kOutOfStringSpace = 14;
inline constexpr ErrorCode kStringFormulaTooComplex = 16;
inline constexpr ErrorCode kNoResume = 19;
inline constexpr ErrorCode kDeviceTimeout = 24;
inline constexpr ErrorCode kDeviceFault = 25;
inline constexpr ErrorCode kOutOfPaper = 27;
inline constexpr ErrorCode kBadFileNumber = 52;
inline constexpr ErrorCode kFileNotFound = 53;
inline constexpr ErrorCode kBadFileMode = 54;
inline constexpr ErrorCode kFileAlreadyOpen = 55;
inline constexpr ErrorCode kDeviceIoError = 57;
inline constexpr ErrorCode kDiskFull = 61;
inline constexpr ErrorCode kInputPastEnd = 62;
inline constexpr ErrorCode kBadFileName = 64;
inline constexpr ErrorCode kTooManyFiles = 67;
inline constexpr ErrorCode kDeviceUnavailable = 68;
inline constexpr ErrorCode kDiskWriteProtect = 70;
inline constexpr ErrorCode kDiskNotReady = 71;
inline constexpr ErrorCode kDiskMediaError = 72;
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
