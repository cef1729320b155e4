// MIDI clock beside the sound: the ticks, Start, Stop, Continue and Song Position of the blocks
// heard.
#include "platform/audio/MidiClockWriter.h"

#include <algorithm>

std::uint32_t MidiClockWriter::advance(const BlockClocks& clocks, std::uint64_t from,
                                       std::uint64_t to, MidiClockEvent* out,
                                       std::uint32_t capacity) {
  if (!begun_ || from != next_) {
    running_ = false;
    lastTick_ = -1;
    lastTop_ = 0;
    begun_ = true;
  }
  next_ = to;
  Out events{out, capacity, 0};
  for (std::uint64_t at = from; at < to;) {
    const std::uint64_t number = at / kBlockSamples;
    const std::uint64_t blockStart = number * kBlockSamples;
    const std::uint64_t end = to < blockStart + kBlockSamples ? to : blockStart + kBlockSamples;
    const std::uint32_t slot = std::uint32_t(number % BlockClocks::kSlots);
    BlockClock clock;
    if (clocks.read(slot, &clock)) {
      seen_[slot] = clock;
      seenBlock_[slot] = number;
    } else if (seenBlock_[slot] == number) {
      clock = seen_[slot];  // rewritten under the reading: keep what was read
    }
    block(clock, blockStart, at, end, events);
    at = end;
  }
  return events.count;
}

void MidiClockWriter::block(const BlockClock& clock, std::uint64_t blockStart, std::uint64_t from,
                            std::uint64_t to, Out& out) {
  if (!clock.sounding || clock.nextLength == 0) {
    if (running_) out.put(6 * from, kMidiStop);
    running_ = false;
    return;
  }
  // In samples from the block's start: the span, and the step in play at the
  // block's start, which began stepLength before the next one begins.
  const std::int64_t lo = std::int64_t(from - blockStart);
  const std::int64_t hi = std::int64_t(to - blockStart);
  std::int64_t start = std::int64_t(clock.samplesInStep) - std::int64_t(clock.stepLength);
  std::int64_t length = std::max<std::int64_t>(clock.stepLength, 1);  // never a standstill
  std::int64_t step = clock.step;
  // A step's ticks lie within its start and its end (round(5 L / 6) <= L), so
  // the steps that end before the span hold none of its ticks.
  const std::int64_t first = clock.samplesInStep;
  const std::int64_t firstLength = clock.firstLength != 0 ? clock.firstLength : clock.nextLength;
  const std::int64_t later = first + firstLength;  // where the steps of nextLength begin
  const std::int64_t nextLength = clock.nextLength;
  if (later + nextLength < lo) {
    const std::int64_t skipped = (lo - later - nextLength) / nextLength;
    step += 2 + skipped;
    start = later + skipped * nextLength;
    length = nextLength;
  }
  for (; start < hi; start += length, ++step, length = start == first ? firstLength : nextLength) {
    if (step < 0) continue;  // the moment before the top holds no tick
    for (std::uint32_t k = 0; k < kTicksPerStep; ++k) {
      const std::int64_t at = start + (std::int64_t(k) * length + 3) / 6;  // rounded half up
      if (at >= hi) break;
      std::uint64_t sixths = 6 * (blockStart + std::uint64_t(start)) + k * std::uint64_t(length);
      if (at < lo) {
        // Start-up's first step began a sample before its first block, in
        // silence: its first tick goes with the first sample heard. Any other
        // tick before the span was sent with an earlier span.
        const bool startUp = step == 0 && k == 0 && !running_ && clock.top != lastTop_;
        if (!startUp) continue;
        sixths = 6 * from;
      }
      tick(step * kTicksPerStep + k, clock.top, sixths, out);
    }
  }
}

void MidiClockWriter::tick(std::int64_t index, std::uint32_t top, std::uint64_t sixths, Out& out) {
  const bool newTop = top != lastTop_;
  if (running_ && (newTop || index != lastTick_ + 1)) {
    out.put(sixths, kMidiStop);
    running_ = false;
  }
  if (!running_) {
    if (newTop && index == 0) {
      out.put(sixths, kMidiStart);
    } else if (!newTop && lastTick_ >= 0 && index == lastTick_ + 1) {
      out.put(sixths, kMidiContinue);
    } else if (index % kTicksPerStep == 0) {
      // Song Position counts sixteenths (a step) in 14 bits, low seven first.
      const std::uint32_t position = std::uint32_t(index / kTicksPerStep) & 0x3FFF;
      out.put(sixths, kMidiSongPosition, std::uint8_t(position & 0x7F), std::uint8_t(position >> 7),
              3);
      out.put(sixths, kMidiContinue);
    } else {
      return;  // back elsewhere: wait for the next step's first tick
    }
    running_ = true;
  }
  out.put(sixths, kMidiClock);
  lastTick_ = index;
  lastTop_ = top;
}
