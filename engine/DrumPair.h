// Both drums rendered side by side, the bass drum in one lane and the snare in the other.
//
// Per-sample code: no allocation, no locks.
#pragma once

#include <cstdint>

#include "engine/BassDrumVoice.h"
#include "engine/SnareDrumVoice.h"

// The most samples one call renders.
constexpr std::uint32_t kDrumPairSamples = 256;

// `count` samples (at most kDrumPairSamples) of both drums, with no trigger
// among them: bassOut[i] and snareOut[i] are what renderBassDrum() and
// renderSnareDrum() would return at the i-th sample, snareNoise[i] being the
// snare's noise draw, and the voices are left as those calls would leave them.
//
// Two passes: the envelopes and phases of both voices with the bass drum's
// sines, then the filters' inputs and the filters, which call nothing and so
// keep their long chains in registers. Both voices' formulas run in the two
// lanes of one register, each lane doing the same double and single
// operations as the scalar steps, so the results are theirs bit for bit; a
// phase wrap goes through the scalar step itself.
//
// Returns false, having done nothing, where it cannot: without SSE2 (part of
// every x86-64), or for a filter state the scalar steps never leave. The
// caller then renders sample by sample.
bool renderDrumPair(DrumVoice& bass, SineOfPhase& sine, const DrumSettings& bassSettings,
                    DrumVoice& snare, const double* snareNoise, const DrumSettings& snareSettings,
                    double* bassOut, double* snareOut, std::uint32_t count);
