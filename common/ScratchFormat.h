// printf-style formatting into a small ring of static buffers, for short-lived names and keys.
#pragma once

#include <cstddef>

constexpr std::size_t kScratchBuffers = 4;
constexpr std::size_t kScratchBufferBytes = 2048;

// Formats into the next of four rotating 2 048-byte buffers and returns it.
// A result stays valid until the fourth call after it reuses its buffer; longer
// results are cut to fit. Main thread only: the buffers are shared state.
const char* scratchFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
