// printf-style formatting into a small ring of static buffers.
#include "common/ScratchFormat.h"

#include <cstdarg>
#include <cstdio>

namespace {
char scratchBuffers[kScratchBuffers][kScratchBufferBytes];
std::size_t nextScratchBuffer = 0;
}  // namespace

const char* scratchFormat(const char* format, ...) {
  char* buffer = scratchBuffers[nextScratchBuffer];
  nextScratchBuffer = (nextScratchBuffer + 1) % kScratchBuffers;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, kScratchBufferBytes, format, args);
  va_end(args);
  return buffer;
}
