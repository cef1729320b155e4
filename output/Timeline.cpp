// Where the pattern stands and how fast it goes, from the one clock that leads.
#include "output/Timeline.h"

#include <cmath>

#include "engine/EngineState.h"

namespace {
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
  RunningState& run = engine.running;
  const StepClockSetting set =
      followLine(state_, line, p, {run.currentStep, run.samplesToNextStep}, jump, kJumpSamples);
  locateStepClock(engine, set.step, countOf(set.samplesToNextStep));
  // The step after it ends on the line too, from wherever it begins.
  const std::int64_t begins = p + std::int64_t(set.samplesToNextStep) - 1;
  fixNextStepLength(engine, countOf(line.stepStart(state_.step + 2) - begins));
}

void StepFollower::stepBegan(Engine& engine, const StepLine& line, std::int64_t p) {
  (void)p;
  if (!state_.locked) return;
  state_.step += patternStepOf(engine.running.currentStep - state_.patternStep);
  state_.patternStep = engine.running.currentStep;
  fixNextStepLength(engine, countOf(line.stepStart(state_.step + 2) - line.stepStart(state_.step + 1)));
}
