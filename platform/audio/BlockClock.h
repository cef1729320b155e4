// The step grid of each block in the looping buffer, for a device that sends a clock with the
// sound.
//
// The caller (the main loop's thread) writes a block's grid when it writes the
// block into its slot; the device's thread reads the grid of the slot it plays.
// One writer and one reader per slot, never blocking: a read that meets a
// write in progress keeps the grid it read before.
#pragma once

#include <atomic>
#include <cstdint>

// What the steps of one block are, in samples from the block's first sample.
struct BlockClock {
  bool sounding = false;  // false: the block holds silence, and no step is heard in it
  // Counts the times the pattern began at its top (start-up, play from the
  // top); a new value tells the device to send Start.
  std::uint32_t top = 0;
  // The step in play at the block's first sample, numbered from the top (0 is
  // the first step; -1 is the moment just before it).
  std::int64_t step = 0;
  // The same step's place in the pattern, 0 to 31, as the step clock says.
  std::uint32_t patternStep = 0;
  // Samples of the block still in that step: the next step begins at this
  // offset (which may lie beyond the block).
  std::uint32_t samplesInStep = 0;
  std::uint32_t stepLength = 0;   // samples in that step
  std::uint32_t firstLength = 0;  // samples in the first step that begins within the block
  std::uint32_t nextLength = 0;   // samples in every later one
};

// A version count around the fields, odd while they are written. Each field
// is stored with release and loaded with acquire (rather than relaxed between
// fences, which ThreadSanitizer cannot follow): no field store moves before
// the odd version, and the version read again after the fields cannot move
// before them, so a read that saw any new field sees the version change.
// One grid per slot of the looping buffer.
class BlockClocks {
 public:
  static constexpr std::uint32_t kSlots = 5;

  void write(std::uint32_t slot, const BlockClock& clock) {
    Slot& s = slots_[slot % kSlots];
    const std::uint32_t version = s.version.load(std::memory_order_relaxed);
    s.version.store(version + 1, std::memory_order_relaxed);  // odd: being written
    s.sounding.store(clock.sounding, std::memory_order_release);
    s.top.store(clock.top, std::memory_order_release);
    s.step.store(clock.step, std::memory_order_release);
    s.patternStep.store(clock.patternStep, std::memory_order_release);
    s.samplesInStep.store(clock.samplesInStep, std::memory_order_release);
    s.stepLength.store(clock.stepLength, std::memory_order_release);
    s.firstLength.store(clock.firstLength, std::memory_order_release);
    s.nextLength.store(clock.nextLength, std::memory_order_release);
    s.version.store(version + 2, std::memory_order_release);
  }

  // Every slot silent, as at the start.
  void clear() {
    for (std::uint32_t slot = 0; slot < kSlots; ++slot) write(slot, BlockClock{});
  }

  // Marks every slot silent (the buffer was zeroed), keeping the rest.
  void silenceAll() {
    for (std::uint32_t slot = 0; slot < kSlots; ++slot) {
      BlockClock clock;
      if (read(slot, &clock)) {
        clock.sounding = false;
        write(slot, clock);
      }
    }
  }

  // False, leaving *clock alone, while the slot is being written.
  bool read(std::uint32_t slot, BlockClock* clock) const {
    const Slot& s = slots_[slot % kSlots];
    const std::uint32_t before = s.version.load(std::memory_order_acquire);
    if (before & 1u) return false;
    BlockClock c;
    c.sounding = s.sounding.load(std::memory_order_acquire);
    c.top = s.top.load(std::memory_order_acquire);
    c.step = s.step.load(std::memory_order_acquire);
    c.patternStep = s.patternStep.load(std::memory_order_acquire);
    c.samplesInStep = s.samplesInStep.load(std::memory_order_acquire);
    c.stepLength = s.stepLength.load(std::memory_order_acquire);
    c.firstLength = s.firstLength.load(std::memory_order_acquire);
    c.nextLength = s.nextLength.load(std::memory_order_acquire);
    if (s.version.load(std::memory_order_relaxed) != before) return false;
    *clock = c;
    return true;
  }

 private:
  struct Slot {
    std::atomic<std::uint32_t> version{0};
    std::atomic<bool> sounding{false};
    std::atomic<std::uint32_t> top{0};
    std::atomic<std::int64_t> step{0};
    std::atomic<std::uint32_t> patternStep{0};
    std::atomic<std::uint32_t> samplesInStep{0};
    std::atomic<std::uint32_t> stepLength{0};
    std::atomic<std::uint32_t> firstLength{0};
    std::atomic<std::uint32_t> nextLength{0};
  };
  Slot slots_[kSlots];
};
