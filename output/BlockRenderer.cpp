// Turns the engine's samples into 16-bit blocks in the looping output ring.
#include "output/BlockRenderer.h"

#include <cassert>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/Lanes.h"
#include "engine/SampleEngine.h"
#include "output/DelayLine.h"
#include "output/OutputScheduler.h"

std::atomic<std::int16_t> outputRing[kRingSamples] = {};
std::uint32_t renderedBlocks = 0;
// The scheduler's counter lives beside the ring it counts, so that the one reset covers both.
std::uint32_t scopedBlocks = 0;

void resetToConstruction() {
  resetEngine(globalEngine);
  for (auto& sample : outputRing) sample.store(0, std::memory_order_relaxed);
  renderedBlocks = 0;
  scopedBlocks = 0;
}

namespace {
// Scale 32 767, not 32 768: full scale gives +-32 767, and -32 768 only below
// it. A NaN takes the top, and the truncation is toward zero. Written once for
// one sample and for four side by side.
template <typename D>
inline auto convertedSample(D sample, D volume) {
  using F = decltype(narrow(sample));
  const F v = narrow((volume * sample) * D(32767.0));
  return greaterOf(lesserOf(v, F(32767.0f)), F(-32768.0f));
}
}  // namespace

std::int16_t convertSample(double sample, float volume) {
  return static_cast<std::int16_t>(convertedSample(sample, double(volume)));
}

void convertSamples(const double* samples, std::int16_t* out, std::uint32_t count, float volume,
                    bool lanes) {
  std::uint32_t i = 0;
  const Double4 volumes{double(volume)};
  if (lanes)
    for (const std::uint32_t end = count & ~3u; i < end; i += 4)
      storeTruncated(out + i, convertedSample(loadDoubles4(samples + i), volumes));
  for (; i < count; ++i) out[i] = convertSample(samples[i], volume);
}

namespace {
// The engine's next block, converted at the volume of the block.
void renderConverted(Engine& engine, std::int16_t* block) {
  // Nothing changes a parameter during a block, so the engine renders it in one go.
  double samples[kBlockSamples];
  renderSamples(engine, samples, kBlockSamples);
  convertSamples(samples, block, kBlockSamples, engine.master.volume,
                 engine.fastForms.on(kConvertLanes));
}
}  // namespace

void renderBlock() {
  const std::uint32_t slot = renderedBlocks % kRingSlots;
  std::atomic<std::int16_t>* out = outputRing + slot * kBlockSamples;
  // Converted in a plain array first, where the compiler may convert several
  // samples at once; the ring's atomic slots then take the results one by one.
  std::int16_t converted[kBlockSamples];
  renderConverted(globalEngine, converted);
  for (std::uint32_t i = 0; i < kBlockSamples; ++i)
    out[i].store(converted[i], std::memory_order_relaxed);
  ++renderedBlocks;
}

void copyRingSlot(std::uint32_t slot, std::int16_t* out) {
  assert(slot < kRingSlots && "slot outside the ring");
  const std::atomic<std::int16_t>* in = outputRing + slot * kBlockSamples;
  for (std::uint32_t i = 0; i < kBlockSamples; ++i) out[i] = in[i].load(std::memory_order_relaxed);
}

void renderNextBlock(Engine& engine, std::int16_t* block) {
  refreshVoiceRates(engine);
  renderConverted(engine, block);
}

void renderNextBlock(std::int16_t* block) { renderNextBlock(globalEngine, block); }

void renderNextBlock(Engine& engine, std::int16_t* block, const Stroke* strokes,
                     std::size_t count) {
  refreshVoiceRates(engine);
  // The block in pieces between the strokes: the engine renders a block in
  // any pieces to the same samples while no record changes.
  double samples[kBlockSamples];
  std::uint32_t done = 0;
  for (std::size_t i = 0; i <= count; ++i) {
    const std::uint32_t to = i < count ? std::uint32_t(strokes[i].sample) : kBlockSamples;
    assert(to >= done && to <= kBlockSamples && "strokes in order, within the block");
    if (to > done) renderSamples(engine, samples + done, to - done);
    done = to;
    if (i < count) strikeTrack(engine, strokes[i].track);
  }
  convertSamples(samples, block, kBlockSamples, engine.master.volume,
                 engine.fastForms.on(kConvertLanes));
}
