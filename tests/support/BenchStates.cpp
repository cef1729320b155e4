// The seven states the offline render's speed is measured on.
#include "tests/support/BenchStates.h"

#include <random>

#include "engine/EngineState.h"
#include "tests/support/EngineReset.h"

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

  void apply() {
    const double densities[] = {0.15, 0.3, 0.6};
    const double density = densities[pick(3)];
    for (int t = 0; t < kTracks; ++t)
      for (int s = 0; s < kSteps; ++s) Sequence.steps[s][t] = uniform(0.0, 1.0) < density ? 1 : 0;
    for (float& b : Sequence.blend) b = knob();
    for (int& e : Master.enable) e = pick(4) != 0 ? 1 : 0;
    Master.volume = float(uniform(0.3, 1.0));
    Master.bpm = pick(2) == 0 ? float(60 + pick(241)) : float(uniform(1.0, 300.0));
    for (float& g : Master.gain) g = knob();
    drum(BassDrum);
    drum(SnareDrum);
    Delay.delay = knob();
    Delay.feedback = knob();
  }

 private:
  std::mt19937 rng_;
};
}  // namespace

void applyBenchState(int n) {
  resetToStartupState();
  // Every parameter is set, as loading a file sets them.
  if (n > 0) ControlRanges(1000u + unsigned(n)).apply();
}
