// Both drums rendered side by side, the bass drum in the first lane of each Double2 and the snare
// in the second.
//
// Per-sample code: no allocation, no locks.
#pragma once

#include <cstdint>

#include "engine/BassDrumVoice.h"
#include "engine/FastForms.h"
#include "engine/SnareDrumVoice.h"

// The most samples one call renders.
constexpr std::uint32_t kDrumPairSamples = 256;

// One drum's part in a paired render: its voice, what its formulas take from
// the parameters, and where its samples go.
struct BassDrumLane {
  DrumVoice& voice;
  SineOfPhase& sine;
  const DrumSettings& settings;
  double* out;
};

struct SnareDrumLane {
  DrumVoice& voice;
  const double* noise;  // the snare's white-noise draw at each sample
  const DrumSettings& settings;
  double* out;
};

// The quiet noise voice's envelope, to be stepped beside other work whose
// chains of roundings hide its own: its first `steps` samples are due.
struct BesideEnvelope {
  float amp;
  float factor;  // the voice's decay
  std::uint32_t steps;

  // Sample i's step, if it is due.
  void step(std::uint32_t i) {
    if (i < steps) amp = decayedNoiseAmp(amp, factor);
  }
};

// `count` samples (at most kDrumPairSamples) of both drums, with no trigger
// among them: bass.out[i] and snare.out[i] are what renderBassDrum() and
// renderSnareDrum() would return at the i-th sample, and the voices are left
// as those calls would leave them.
//
// Two passes: the envelopes and phases of both voices with the bass drum's
// sines, then the filters' inputs and the filters, which call nothing and so
// keep their long chains in registers. The second pass runs the voices' own
// formula templates (blendWaveforms, triangle, advanceLadder) on Double2, so
// each lane does the very operations of its voice's sample step. A silent bass
// drum (bassDrumSilent()) takes signOfSine() for its sines, as its filter's
// input is a zero that keeps only their signs. A silent snare's noise may be
// any finite values (its input is a zero whatever they are).
//
// A silent bass drum under a snare whose envelopes all decay, which needs no
// sines, takes one pass instead, the steps and inputs worked out a few samples
// ahead of the filters; that pass also takes the steps of `beside`, if given
// (leaving its steps at 0), whose chain of roundings then costs nothing
// there. Otherwise beside is left as it is.
// fast says which of the pair's own fast forms it may take.
void renderDrumPair(const BassDrumLane& bass, const SnareDrumLane& snare, std::uint32_t count,
                    FastForms fast = {}, BesideEnvelope* beside = nullptr);
