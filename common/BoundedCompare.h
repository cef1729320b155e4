// Comparison of two strings over at most a given number of characters.
#pragma once

#include <cstddef>

// 0 when the strings end together within the limit, when the limit is reached,
// or when the limit is 0; otherwise -1 or +1 at the first difference, the
// characters compared as signed 8-bit values.
int boundedCompare(const char* a, const char* b, std::size_t limit);
