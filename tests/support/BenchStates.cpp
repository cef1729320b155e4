// The seven states the offline render's speed is measured on.
#include "tests/support/BenchStates.h"

#include <random>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"

namespace {
// A state as a user could set it with the controls: each track set on about
// 15, 30 or 60 % of the steps, knobs anywhere in 0..1 and often at an end,
// most tracks enabled, any tempo the spinner offers.
class ControlRanges {
 public:
  explicit ControlRanges(unsigned seed) : rng_(seed) {}

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  float knob() {
    const int k = pick(4);
    return k < 2 ? float(uniform(0.0, 1.0)) : k == 2 ? 0.0f : 1.0f;
  }
  void drum(DrumParams& p) {
    p.ampDecay = knob();
    p.oscBlend = knob();
    p.freqDecay = knob();
    p.pitch[0] = knob();
    p.pitch[1] = knob();
    p.cutoff[0] = knob();
    p.cutoff[1] = knob();
    p.resonance = knob();
  }

  void apply(Engine& engine) {
    const double densities[] = {0.15, 0.3, 0.6};
    const double density = densities[pick(3)];
    for (int t = 0; t < kTracks; ++t)
      for (int s = 0; s < kSteps; ++s)
        engine.sequence.steps[s][t] = uniform(0.0, 1.0) < density ? 1 : 0;
    for (float& b : engine.sequence.blend) b = knob();
    for (int& e : engine.master.enable) e = pick(4) != 0 ? 1 : 0;
    engine.master.volume = float(uniform(0.3, 1.0));
    engine.master.bpm = pick(2) == 0 ? float(60 + pick(241)) : float(uniform(1.0, 300.0));
    for (float& g : engine.master.gain) g = knob();
    drum(engine.bassDrum);
    drum(engine.snareDrum);
    engine.delay.delay = knob();
    engine.delay.feedback = knob();
  }

 private:
  std::mt19937 rng_;
};
}  // namespace

void applyRandomControlState(Engine& engine, unsigned seed) {
  resetEngine(engine);
  applyStartupDefaults(engine);
  // Every parameter is set, as loading a file sets them.
  ControlRanges(seed).apply(engine);
}

void applyBenchState(Engine& engine, int n) {
  if (n > 0) {
    applyRandomControlState(engine, 1000u + unsigned(n));
  } else {
    resetEngine(engine);
    applyStartupDefaults(engine);
  }
}

void applyBenchState(int n) {
  resetToConstruction();
  applyBenchState(globalEngine, n);
}
