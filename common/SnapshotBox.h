// One value handed whole from one thread to another, never blocking either: a triple buffer.
//
// The writer (one thread) puts a complete value; the reader (one other thread,
// a real-time one) takes the newest complete value when it likes, at the start
// of its cycle. Neither waits for the other, neither allocates: the three
// copies live inside the box. A value put twice before a take is taken once,
// the newer; a take with nothing new leaves the reader's copy as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

template <typename T>
class SnapshotBox {
  static_assert(std::is_trivially_copyable_v<T>, "a snapshot is copied as plain bytes");

 public:
  explicit SnapshotBox(const T& initial = T{}) {
    for (T& copy : copies_) copy = initial;
  }
  SnapshotBox(const SnapshotBox&) = delete;
  SnapshotBox& operator=(const SnapshotBox&) = delete;

  // Writer: the copy to fill, then put() to hand it over.
  T& back() { return copies_[back_]; }
  void put() {
    // The filled copy becomes the middle one, marked new; the old middle is the next to fill.
    const std::uint32_t previous =
        middle_.exchange(back_ | kFresh, std::memory_order_acq_rel);
    back_ = previous & kIndex;
  }
  void put(const T& value) {
    back() = value;
    put();
  }

  // Reader: true when a newer value was taken into current().
  bool take() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return false;
    const std::uint32_t previous = middle_.exchange(front_, std::memory_order_acq_rel);
    front_ = previous & kIndex;
    return true;
  }
  const T& current() const { return copies_[front_]; }

 private:
  static constexpr std::uint32_t kFresh = 4;
  static constexpr std::uint32_t kIndex = 3;
  T copies_[3];
  std::uint32_t back_ = 0;                 // the writer's
  std::atomic<std::uint32_t> middle_{1};   // shared: index, and kFresh when not yet taken
  std::uint32_t front_ = 2;                // the reader's
};
