// scratchFormat's rotating buffers and boundedCompare's rules.
#include <gtest/gtest.h>

#include <string>

#include "common/BoundedCompare.h"
#include "common/ScratchFormat.h"

TEST(ScratchFormat, ResultsLiveUntilTheFourthCallAfter) {
  const char* first = scratchFormat("seq%u-%02u", 2u, 5u);
  // Checked at once, because the fifth call below overwrites this text.
  EXPECT_STREQ(first, "seq2-05");
  const char* second = scratchFormat("%u", 32u);
  scratchFormat("x");
  scratchFormat("y");
  EXPECT_STREQ(second, "32");
  // EXPECT_EQ on two char pointers compares addresses, not text, so this shows that the buffer
  // itself comes round again.
  EXPECT_EQ(scratchFormat("again"), first) << "the fifth call reuses the first buffer";
  const std::string longText(5000, 'a');
  // The 5000 characters are cut to fit, with one byte kept for the terminator; this needs
  // kScratchBufferBytes to be at most 5000.
  EXPECT_EQ(std::string(scratchFormat("%s", longText.c_str())).size(), kScratchBufferBytes - 1);
}

TEST(BoundedCompare, Cases) {
  const struct {
    const char* a;
    const char* b;
    // SIZE_MAX means no limit in practice; at 4, "Master" equals "Mast", and at 0 even "abc"
    // equals "xyz".
    std::size_t limit;
    // Matched exactly, so a difference must give -1 or 1, not just the right sign.
    int result;
  } cases[] = {
      {"Master", "Master", SIZE_MAX, 0},
      {"Master", "master", SIZE_MAX, -1},
      {"Master", "Mast", SIZE_MAX, 1},
      {"Mast", "Master", SIZE_MAX, -1},
      {"Master", "Mast", 4, 0},
      {"abc", "xyz", 0, 0},
      {"a\x80", "a\x7f", SIZE_MAX, -1},  // compared as signed 8-bit values
      {"", "", SIZE_MAX, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(boundedCompare(c.a, c.b, c.limit), c.result) << c.a << " vs " << c.b;
}
