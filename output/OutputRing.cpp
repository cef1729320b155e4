// The drum machine's looping output ring and the blocks rendered into it from
// its own engine. In a file of its own, so that a program that renders its own
// engines into buffers of its own (the plug-in) links neither.
#include <cassert>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"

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

void renderNextBlock(std::int16_t* block) { renderNextBlock(globalEngine, block); }
