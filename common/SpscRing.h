// A fixed ring of values from one thread to one other, never blocking either and never allocating.
//
// For events that must all arrive in order (transport commands, MIDI events,
// samples for a display): push() on the producing thread, pop() on the
// consuming one. A full ring refuses the value (push returns false), so a
// consumer that stops reading never makes the producer wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

template <typename T, std::size_t kCapacity>
class SpscRing {
  static_assert(kCapacity > 0 && (kCapacity & (kCapacity - 1)) == 0,
                "the capacity is a power of two, so that the counters may wrap");
  static_assert(std::is_trivially_copyable_v<T>, "values are copied as plain bytes");

 public:
  SpscRing() = default;
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  bool push(const T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
    slots_[tail % kCapacity] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  bool pop(T* value) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    *value = slots_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // As many of values as fit, in order; returns how many.
  std::size_t write(const T* values, std::size_t count) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t room = kCapacity - (tail - head_.load(std::memory_order_acquire));
    if (count > room) count = room;
    for (std::size_t i = 0; i < count; ++i) slots_[(tail + i) % kCapacity] = values[i];
    tail_.store(tail + count, std::memory_order_release);
    return count;
  }

  // Up to count values, oldest first; returns how many.
  std::size_t read(T* values, std::size_t count) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t waiting = tail_.load(std::memory_order_acquire) - head;
    if (count > waiting) count = waiting;
    for (std::size_t i = 0; i < count; ++i) values[i] = slots_[(head + i) % kCapacity];
    head_.store(head + count, std::memory_order_release);
    return count;
  }

  // Values waiting, as the consumer sees them.
  std::size_t size() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed);
  }

 private:
  T slots_[kCapacity] = {};
  std::atomic<std::size_t> head_{0};  // the consumer's
  std::atomic<std::size_t> tail_{0};  // the producer's
};
