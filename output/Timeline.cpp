// Where the pattern stands and how fast it goes, from the one clock that leads.
#include "output/Timeline.h"

#include <cmath>

#include "engine/EngineState.h"

namespace {
int patternStepOf(std::int64_t step) { return int(((step % kSteps) + kSteps) % kSteps); }
std::uint32_t countOf(std::int64_t samples) {
  return samples < 1 ? 1u : samples > 0xFFFFFFFELL ? 0xFFFFFFFEu : std::uint32_t(samples);
}
}  // namespace

StepLine lineOf(const TimelineReport& report) {
  return {double(report.atSample), report.step,
          report.samplesPerStep > 0.0 ? report.samplesPerStep : 1.0};
}

// A boundary within a millionth of a sample of a whole one is on it: a source
// that tells its line afresh each cycle rounds it a little differently each time.
constexpr double kOnTheSample = 1e-6;

std::int64_t StepLine::stepStart(std::int64_t n) const {
  return std::int64_t(std::ceil(atSample + (double(n) - step) * samplesPerStep - kOnTheSample));
}

std::int64_t StepLine::stepAt(std::int64_t p) const {
  std::int64_t s = std::int64_t(std::floor(step + (double(p) - atSample) / samplesPerStep));
  // The step and the boundaries are rounded apart; the boundaries decide.
  while (stepStart(s + 1) <= p) ++s;
  while (stepStart(s) > p) --s;
  return s;
}

void StepFollower::follow(Engine& engine, const StepLine& line, std::int64_t p, bool jump) {
  jumped_ = false;
  const std::int64_t step = line.stepAt(p);
  RunningState& run = engine.running;
  if (locked_ && !jump) {
    step_ += patternStepOf(run.currentStep - patternStep_);
    patternStep_ = run.currentStep;
    if (step == step_ + 1 && p - line.stepStart(step) <= kJumpSamples) {
      // The line began the next step a little before p: it begins at p.
      run.samplesToNextStep = 1;
      fixNextStepLength(engine, countOf(line.stepStart(step + 1) - p));
      return;
    }
    // On the line's step, or in it a little early: it ends on the line.
    if (step == step_ ||
        (step == step_ - 1 && line.stepStart(step_) - p <= kJumpSamples)) {
      run.samplesToNextStep = countOf(line.stepStart(step_ + 1) - p + 1);
      fixNextStepLength(engine, countOf(line.stepStart(step_ + 2) - line.stepStart(step_ + 1)));
      return;
    }
  }
  if (line.stepStart(step) == p) {
    // The step begins at p: its triggers fire there, as the clock enters it.
    step_ = step - 1;
    run.samplesToNextStep = 1;
  } else {
    step_ = step;
    run.samplesToNextStep = countOf(line.stepStart(step + 1) - p + 1);
  }
  patternStep_ = run.currentStep = patternStepOf(step_);
  fixNextStepLength(engine, countOf(line.stepStart(step_ + 2) - line.stepStart(step_ + 1)));
  locked_ = jumped_ = true;
}

void StepFollower::stepBegan(Engine& engine, const StepLine& line, std::int64_t p) {
  (void)p;
  if (!locked_) return;
  step_ += patternStepOf(engine.running.currentStep - patternStep_);
  patternStep_ = engine.running.currentStep;
  fixNextStepLength(engine, countOf(line.stepStart(step_ + 2) - line.stepStart(step_ + 1)));
}
