// Both drums rendered side by side, the bass drum in the first lane and the snare in the second:
// the two-lane instance of the voices' own sample steps.
//
// Per-sample code: no allocation, no locks.
#pragma once

#include <cstdint>

#include "engine/BassDrumVoice.h"
#include "engine/FastForms.h"
#include "engine/NoiseSource.h"
#include "engine/SnareDrumVoice.h"

// The most samples one call renders.
constexpr std::uint32_t kDrumPairSamples = 256;

// One drum's part in a paired render: its voice, what its formulas take from
// the parameters, and where its samples go.
struct BassDrumLane {
  DrumVoice& voice;
  SineOfPhase& sine;
  const DrumSettings& settings;
  bool silent;  // sinesBySign() of its quiet case: sines by their signs alone
  double* out;
};

struct SnareDrumLane {
  DrumVoice& voice;
  const double* noise;  // the snare's white-noise draw at each sample
  const DrumSettings& settings;
  double* out;
};

// `count` samples (at most kDrumPairSamples) of both drums, both sounding, with
// no trigger among them: bass.out[i] and snare.out[i] are what renderBassDrum()
// and renderSnareDrum() would return at the i-th sample, and the voices are
// left as those calls would leave them.
//
// Two passes, each keeping its own chains in registers: both oscillators'
// steps, with each drum's filter input worked out two samples at a time; then
// both filters in the lanes of Double2.
//
// With noise.draws, the noise voice's samples are worked out beside them (see NoiseBeside).
void renderDrumPair(const BassDrumLane& bass, const SnareDrumLane& snare, std::uint32_t count,
                    FastForms fast = {}, NoiseVoice* noiseVoice = nullptr, NoiseBeside noise = {});
