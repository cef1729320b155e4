// A count and when it was reached, published by one thread to another without a lock.
#pragma once

#include <atomic>
#include <cstdint>

// A version count around the fields, odd while they are written. Each field
// is stored with release and loaded with acquire (rather than relaxed between
// fences, which ThreadSanitizer cannot follow): no field store moves before
// the odd version, and the version read again after the fields cannot move
// before them, so a read that saw any new field sees the version change.
// One writer (a device's thread), readers on any thread. A read that meets a
// write in progress fails, and the reader keeps what it had.
class TimedCount {
 public:
  void write(std::uint64_t count, std::int64_t at) {
    const std::uint32_t version = version_.load(std::memory_order_relaxed);
    version_.store(version + 1, std::memory_order_relaxed);  // odd: being written
    count_.store(count, std::memory_order_release);
    at_.store(at, std::memory_order_release);
    version_.store(version + 2, std::memory_order_release);
  }
  bool read(std::uint64_t* count, std::int64_t* at) const {
    const std::uint32_t before = version_.load(std::memory_order_acquire);
    if (before == 0 || (before & 1u) != 0) return false;  // never written, or being written
    const std::uint64_t c = count_.load(std::memory_order_acquire);
    const std::int64_t a = at_.load(std::memory_order_acquire);
    if (version_.load(std::memory_order_relaxed) != before) return false;
    *count = c;
    *at = a;
    return true;
  }

 private:
  std::atomic<std::uint32_t> version_{0};
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::int64_t> at_{0};
};
