// Memory straight from the host for the machine's large areas: its pages are made only when they are
// first touched, and zeroing a span of it hands its whole pages back instead of writing them, so a
// part of an area that a job never uses never costs a page. Each host gives its own (platform/host/).
#pragma once

#include <cstddef>

namespace platform {

// size bytes of zeros; the program ends without memory (see memory_shortage.h) when the host has
// none to give.
void* take_fresh_memory(std::size_t size);
// Gives back what take_fresh_memory gave, with the size it was asked for.
void give_back_fresh_memory(void* at, std::size_t size) noexcept;
// Sets size bytes from at to zero: the whole pages of a large span that lies in fresh memory are
// handed back to the host, which gives them back as zeros; any other span is written over.
void zero_bytes(void* at, std::size_t size) noexcept;

} // namespace platform
