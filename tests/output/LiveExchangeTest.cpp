// The live path's hand-overs between the main loop and the render thread, on two real threads:
// every snapshot taken is one value put whole, newer ones only; every queued value arrives once,
// in order. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/SnapshotBox.h"
#include "common/SpscRing.h"

namespace {
struct Value {
  std::uint64_t serial;
  std::uint64_t copies[61];  // each the serial again: a torn value shows
};
}  // namespace

TEST(LiveExchange, SnapshotsArriveWholeAndNeverOlder) {
  SnapshotBox<Value> box;
  std::atomic<bool> done{false};
  constexpr std::uint64_t kPuts = 200000;
  std::thread writer([&] {
    for (std::uint64_t s = 1; s <= kPuts; ++s) {
      Value& v = box.back();
      v.serial = s;
      for (auto& c : v.copies) c = s;
      box.put();
    }
    done.store(true, std::memory_order_release);
  });
  std::uint64_t last = 0, taken = 0;
  bool finished = false;
  while (!finished) {
    finished = done.load(std::memory_order_acquire);
    if (!box.take()) continue;
    const Value& v = box.current();
    ASSERT_GT(v.serial, last) << "an older or the same value again";
    for (const auto c : v.copies) ASSERT_EQ(c, v.serial) << "a torn value";
    last = v.serial;
    ++taken;
  }
  writer.join();
  box.take();
  EXPECT_EQ(box.current().serial, kPuts) << "the newest arrives";
  EXPECT_GT(taken, 0u);
}

TEST(LiveExchange, QueuedValuesArriveOnceInOrder) {
  SpscRing<std::uint64_t, 64> ring;
  constexpr std::uint64_t kValues = 300000;
  std::thread producer([&] {
    std::uint64_t buffer[7];
    for (std::uint64_t next = 0; next < kValues;) {
      // Single pushes and runs of several, as the two sides use them.
      if (next % 3 == 0) {
        if (ring.push(next)) ++next;
        continue;
      }
      std::size_t n = 0;
      for (; n < 7 && next + n < kValues; ++n) buffer[n] = next + n;
      next += ring.write(buffer, n);
    }
  });
  std::uint64_t expected = 0;
  std::uint64_t got[5];
  while (expected < kValues) {
    std::uint64_t one;
    if (expected % 2 == 0 && ring.pop(&one)) {
      ASSERT_EQ(one, expected++);
      continue;
    }
    const std::size_t n = ring.read(got, 5);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], expected++);
  }
  producer.join();
  EXPECT_EQ(ring.size(), 0u);
}
