// MIDI clock beside the sound: the ticks, Start, Stop, Continue and Song Position of the blocks
// heard.
//
// Device thread only; allocates nothing. Positions are in the played stream's
// samples at 44 100 Hz, counted in sixths of a sample, since a step of L
// samples carries its six ticks at L/6 apart: tick k of a step that begins at
// sample s lies at 6 s + k L sixths, that is at s + round(k L / 6) samples.
#pragma once

#include <cstdint>

#include "platform/audio/BlockClock.h"

struct MidiClockEvent {
  std::uint64_t sixths;  // where it is heard, in sixths of a stream sample
  std::uint8_t bytes[3];
  std::uint8_t size;
};

constexpr std::uint8_t kMidiClock = 0xF8;
constexpr std::uint8_t kMidiStart = 0xFA;
constexpr std::uint8_t kMidiContinue = 0xFB;
constexpr std::uint8_t kMidiStop = 0xFC;
constexpr std::uint8_t kMidiSongPosition = 0xF2;

// Follows the grids of the blocks as the stream is read, span after span:
//  - while the blocks sound, a tick at each sixth of every step;
//  - Stop at the first silent sample after ticks (a stop, a pause, a lost block);
//  - Start before the first tick when the pattern begins at its top;
//  - Continue before the next tick when the sound comes back where it stopped;
//  - when it comes back elsewhere, nothing until the next step begins, and
//    there Song Position (the step count from the top: MIDI counts sixteenths,
//    and a step is one) then Continue before its first tick.
// A jump without silence between (a block heard out of turn, a new top) is a
// Stop, then the same.
class MidiClockWriter {
 public:
  static constexpr std::uint32_t kBlockSamples = 2205;
  static constexpr std::uint32_t kTicksPerStep = 6;

  // Writes the events of the stream samples [from, to) into out, in order, at
  // most capacity of them (the rest of the span's are dropped); returns the
  // count. Spans follow each other; one that does not begin where the last
  // ended starts afresh, as a stream opened again.
  std::uint32_t advance(const BlockClocks& clocks, std::uint64_t from, std::uint64_t to,
                        MidiClockEvent* out, std::uint32_t capacity);

 private:
  struct Out {
    MidiClockEvent* events;
    std::uint32_t capacity;
    std::uint32_t count;
    void put(std::uint64_t sixths, std::uint8_t status, std::uint8_t a = 0, std::uint8_t b = 0,
             std::uint8_t size = 1) {
      if (count < capacity) events[count++] = MidiClockEvent{sixths, {status, a, b}, size};
    }
  };
  void block(const BlockClock& clock, std::uint64_t blockStart, std::uint64_t from,
             std::uint64_t to, Out& out);
  void tick(std::int64_t index, std::uint32_t top, std::uint64_t sixths, Out& out);

  bool running_ = false;        // ticks are being sent
  std::int64_t lastTick_ = -1;  // the index (step x 6 + k) of the last tick sent
  std::uint32_t lastTop_ = 0;   // the top of the last tick sent
  std::uint64_t next_ = 0;      // where the last span ended
  bool begun_ = false;
  // The grid last read for each slot, kept while the slot is being written.
  BlockClock seen_[BlockClocks::kSlots];
  std::uint64_t seenBlock_[BlockClocks::kSlots] = {};
};
