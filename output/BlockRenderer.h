// Turns the engine's samples into 16-bit blocks in the looping output ring.
//
// The audio device's thread reads outputRing while the main thread writes the
// slot whose block has just finished playing. Each sample is a relaxed atomic
// so that this sharing is free of data races without costing anything on the
// per-sample path; ordering between slots is the scheduler's job.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/EngineState.h"

constexpr std::uint32_t kBlockSamples = 2205;  // a twentieth of a second
constexpr std::uint32_t kRingSlots = 5;        // a quarter of a second in all
constexpr std::uint32_t kRingSamples = kBlockSamples * kRingSlots;
constexpr std::uint32_t kBlockBytes = kBlockSamples * 2;
constexpr std::uint32_t kRingBytes = kRingSamples * 2;

static_assert(sizeof(std::atomic<std::int16_t>) == sizeof(std::int16_t) &&
                  std::atomic<std::int16_t>::is_always_lock_free,
              "the ring must keep the layout of plain 16-bit samples");

extern std::atomic<std::int16_t> outputRing[kRingSamples];
// Number of the next block to render; block n goes into slot n mod 5.
extern std::uint32_t renderedBlocks;

// Puts the drum machine's engine (resetEngine()) and the output stage back as
// static construction leaves them, before start-up's defaults: the ring and
// both block counters (renderedBlocks and the scheduler's scopedBlocks).
void resetToConstruction();

// volume x sample x 32767, rounded once to single precision, clamped (NaN to
// the top) and truncated toward zero.
std::int16_t convertSample(double sample, float volume);

// convertSample() for count samples at one volume (a block's); with lanes
// false, one by one.
void convertSamples(const double* samples, std::int16_t* out, std::uint32_t count, float volume,
                    bool lanes = true);

// Renders the next block into slot renderedBlocks mod 5, then counts it. The
// caller runs refreshVoiceRates() immediately before each call.
void renderBlock();

// Copies slot `slot` out of the ring, for readers that want plain samples.
void copyRingSlot(std::uint32_t slot, std::int16_t* out);

// Renders the engine's next kBlockSamples samples into block, the very
// samples playback would put in the ring (the rate refresh, then
// renderBlock), for offline renders. The ring and renderedBlocks are left
// alone. Without an engine, the drum machine's.
void renderNextBlock(Engine& engine, std::int16_t* block);
void renderNextBlock(std::int16_t* block);

// The engine's next block, converted at the volume of the block, without the
// rate refresh.
void renderConverted(Engine& engine, std::int16_t* block);

// A voice struck by hand (a MIDI note) at a sample of a render: track 0..2
// fires its trigger before that sample, as a lit step's does.
struct Stroke {
  std::uint64_t sample;
  int track;
};
// renderNextBlock() with the strokes that fall in the block, given by their
// samples counted from the block's first (each below kBlockSamples, in order).
void renderNextBlock(Engine& engine, std::int16_t* block, const Stroke* strokes,
                     std::size_t count);

// A message of a MIDI input at a sample of a render: a note or a
// controller's move, and the voice it strikes (track 0..2), if any.
struct TimedMidi {
  std::uint64_t sample;
  std::uint8_t bytes[3];
  int track;  // -1: it strikes nothing
};
class MidiResponder;
// renderNextBlock() with the block's messages, given by their samples
// counted from the block's first (each below kBlockSamples, in order), as
// the live path plays them: at a message's sample the responder applies what
// it moves, with the voices' rates refreshed then and the samples before it
// converted at the volume they were rendered at; then a note that strikes a
// voice strikes it.
void renderNextBlock(Engine& engine, std::int16_t* block, const TimedMidi* messages,
                     std::size_t count, MidiResponder& responder);
