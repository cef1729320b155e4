// Where the engine's steps begin, found by running its clock sample by sample: the reference for a
// clock sent with the sound.
#include "tests/support/StepStarts.h"

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "tests/support/EngineReset.h"

std::vector<std::int64_t> engineStepStarts(std::uint32_t blocks,
                                           const std::function<void(std::uint32_t)>& beforeBlock) {
  resetToStartupState();
  std::vector<std::int64_t> starts = {-1};
  for (std::uint32_t b = 0; b < blocks; ++b) {
    beforeBlock(b);
    refreshVoiceRates();
    for (std::uint32_t i = 0; i < kBlockSamples; ++i) {
      const int before = currentStep;
      renderSample();
      if (currentStep != before) starts.push_back(std::int64_t(b) * kBlockSamples + i);
    }
  }
  resetToStartupState();
  beforeBlock(0);
  return starts;
}

std::vector<std::int64_t> engineStepStarts(float bpm, std::uint32_t blocks) {
  return engineStepStarts(blocks, [bpm](std::uint32_t) { Master.bpm = bpm; });
}
