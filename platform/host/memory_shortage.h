// The end of the program when the host has no memory to give it: wherever an allocation, a mapping or
// a thread is refused, the terminal is handed back, unfinished outputs are removed, one line goes to
// standard error and the program ends with status 4, with no unwinding that could need memory itself.
#pragma once

#include <cstddef>

namespace platform {

// The exit status of a program the host ran out of memory for.
inline constexpr int kOutOfMemoryStatus = 4;

// From here on a refused allocation (operator new, an exception that finds no room) ends the program
// through end_without_memory instead of throwing or aborting. Called first thing in main.
void end_without_memory_when_refused();

// Ends the program as end_without_memory does unless the host can give this many bytes more now; asked
// before a library that takes its memory with malloc and ends the program itself when it gets none.
void ensure_memory_to_spare(std::size_t bytes, const char* detail) noexcept;

// Hands the terminal back, removes unfinished outputs, writes "talven-sort: out of memory" (with the
// detail after a colon, when given) and exits with kOutOfMemoryStatus. Allocates nothing.
[[noreturn]] void end_without_memory(const char* detail = nullptr) noexcept;

} // namespace platform
