// Each track's run of samples within one step: its voice's plain sample step, `count` times, in
// the form its quiet case allows.
//
// No trigger falls inside a run and the settings hold through it, so a quiet
// case found at its start holds to its end. Per-sample code: no allocation, no locks.
#pragma once

#include <cstdint>

#include "engine/BassDrumVoice.h"
#include "engine/DrumPair.h"
#include "engine/FastForms.h"
#include "engine/NoiseSource.h"
#include "engine/SnareDrumVoice.h"

// The most samples one run renders.
constexpr std::uint32_t kRunSamples = kDrumPairSamples;

// renderBassDrum() count times into out. repeat is what bassDrumQuietCase()
// found for a repeating one.
// With noise.draws, the noise voice's samples are worked out beside it (see NoiseBeside).
void renderBassDrumRun(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s,
                       BassDrumQuiet quiet, const BassDrumRepeat& repeat, double* out,
                       std::uint32_t count, FastForms fast, NoiseVoice* noiseVoice = nullptr,
                       NoiseBeside noise = {});

// renderSnareDrum() count times into out, noise holding its draws; a silent
// snare or one at rest gives zeros and needs none.
void renderSnareDrumRun(DrumVoice& voice, SnareQuiet quiet, const double* noise,
                        const DrumSettings& s, double* out, std::uint32_t count, FastForms fast);

// renderNoise() count times, each sample mixed into mix at twoGain as the
// plain step mixes it. Its draws are taken from the generator at noiseStart,
// the last of each sample's drawsPerSample; mixHasNegativeZero says whether
// any of the mix so far is -0 (a zero sample's sign then shows).
// out's noise samples mixed into mix at twoGain as the plain step mixes them.
void mixNoiseSamples(const float* noise, double twoGain, float* mix, std::uint32_t count);

void mixNoiseRun(NoiseVoice& voice, NoiseQuiet quiet, std::uint32_t noiseStart,
                 std::uint32_t drawsPerSample, bool mixHasNegativeZero, double twoGain, float* mix,
                 std::uint32_t count, FastForms fast);
