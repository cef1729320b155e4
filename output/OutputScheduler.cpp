// The output ring's scheduler: plays the ring on a looping device and renders behind its position.
#include "output/OutputScheduler.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "engine/DrumVoice.h"
#include "output/BlockRenderer.h"
#include "panel/PanelHandle.h"
#include "platform/audio/LoopingDevice.h"

namespace {

std::unique_ptr<LoopingDevice> outputDevice;
std::string problem;

// The block playing, as the value of the counters that stands for it. The
// device's count is 64 bits wide, so no block number ever falls back when a
// 32-bit byte count would wrap (after 13.5 hours).
std::optional<std::uint32_t> playBlock() {
  if (!outputDevice) return std::nullopt;
  const std::optional<std::uint64_t> bytes = outputDevice->playedBytes();
  if (!bytes) return std::nullopt;
  return std::uint32_t(*bytes / kBlockBytes % kBlockCounterWrap);
}

std::uint32_t nextBlock(std::uint32_t block) {
  return block + 1 == kBlockCounterWrap ? 0 : block + 1;
}

}  // namespace

void openOutput() {
  outputDevice = openLoopingDevice(outputRing, kRingSamples, &problem);
  if (!problem.empty())
    std::fprintf(stderr, "Vimbrel 2: no audio output (%s); playing silently.\n", problem.c_str());
}

void pumpOutput() {
  const std::optional<std::uint32_t> playing = playBlock();
  if (!playing) return;
  // Every finished block is streamed while its slot still holds what was
  // played; only then are the slots rewritten.
  std::int16_t scope[kBlockSamples];
  while (scopedBlocks != *playing) {
    copyRingSlot(scopedBlocks % kRingSlots, scope);
    PnOscilloscopeStream(panelHandle, "oscilloscope", kBlockSamples, scope);
    scopedBlocks = nextBlock(scopedBlocks);
  }
  while (renderedBlocks != *playing) {
    refreshVoiceRates();
    renderBlock();
    if (renderedBlocks == kBlockCounterWrap) renderedBlocks = 0;
  }
}

void pauseOutput(int pause) {
  if (pause != 0) {
    for (auto& sample : outputRing) sample.store(0, std::memory_order_relaxed);
    return;
  }
  const std::optional<std::uint32_t> playing = playBlock();
  if (!playing) return;
  scopedBlocks = *playing;
  renderedBlocks = *playing;
}

void closeOutput() {
  if (!outputDevice) return;
  outputDevice->close();
  outputDevice.reset();
}

const std::string& outputProblem() { return problem; }
