// Turns the engine's samples into 16-bit blocks in the looping output ring.
#include "output/BlockRenderer.h"

#include <cassert>

#include "engine/Double2.h"
#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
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

std::int16_t convertSample(double sample, float volume) {
  // Scale 32 767, not 32 768: full scale gives +-32 767, and -32 768 only below it.
  float v = float((double(volume) * sample) * 32767.0);
  // A NaN fails every comparison, so the first bound catches it as the top.
  v = v < 32767.0f ? v : 32767.0f;
  v = v > -32768.0f ? v : -32768.0f;
  return static_cast<std::int16_t>(v);  // truncates toward zero
}

void convertSamples(const double* samples, std::int16_t* out, std::uint32_t count, float volume,
                    [[maybe_unused]] bool lanes) {
  std::uint32_t i = 0;
#if defined(VIMBREL_SSE2_LANES)
  // Four at a time, each step convertSample()'s: the products in double
  // precision, one rounding to single, minps and maxps being exactly the
  // clamp's two comparisons (a NaN takes the bound), truncation, and a
  // saturating pack that the clamp leaves nothing to saturate.
  const __m128d scale = _mm_set1_pd(double(volume));
  const __m128d fullScale = _mm_set1_pd(32767.0);
  const __m128 top = _mm_set1_ps(32767.0f);
  const __m128 bottom = _mm_set1_ps(-32768.0f);
  for (; lanes && i + 4 <= count; i += 4) {
    const __m128 low =
        _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(scale, _mm_loadu_pd(samples + i)), fullScale));
    const __m128 high =
        _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(scale, _mm_loadu_pd(samples + i + 2)), fullScale));
    const __m128 v = _mm_max_ps(_mm_min_ps(_mm_movelh_ps(low, high), top), bottom);
    const __m128i whole = _mm_cvttps_epi32(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(whole, whole));
  }
#endif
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
