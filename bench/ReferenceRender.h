// The straightforward offline render the fast one is measured against: the rate refresh, then
// renderSample() and the conversion sample by sample, as the block renderer was first written.
#pragma once

#include <cstdint>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"

inline void renderReferenceBlock(std::int16_t* block) {
  refreshVoiceRates();
  for (std::uint32_t i = 0; i < kBlockSamples; ++i)
    block[i] = convertSample(renderSample(), Master.volume);
}
