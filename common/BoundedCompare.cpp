// Comparison of two strings over at most a given number of characters.
#include "common/BoundedCompare.h"

#include <cstdint>

int boundedCompare(const char* a, const char* b, std::size_t limit) {
  for (std::size_t i = 0; i < limit; ++i) {
    const auto ca = static_cast<std::int8_t>(a[i]);
    const auto cb = static_cast<std::int8_t>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}
