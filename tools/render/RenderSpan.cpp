// Works out render spans from the step clock's counters and renders them block by block.
#include "tools/render/RenderSpan.h"

#include <algorithm>

#include "engine/EngineState.h"
#include "engine/StepClock.h"
#include "output/BlockRenderer.h"

namespace {

// Samples from the next one to render up to the first of the next step; the
// wrapping counter reaches 0 again only after 2^32 samples when it stands at 0.
std::uint64_t samplesBeforeNextStep() {
  const std::uint64_t counter = samplesToNextStep == 0 ? 1ull << 32 : samplesToNextStep;
  return counter - 1;
}

}  // namespace

std::uint64_t cycleSamples() { return std::uint64_t(kSteps) * stepLength(Master.bpm); }

RenderSpan plainSpan(std::uint64_t samples) {
  RenderSpan span;
  span.keptSamples = samples;
  span.firstSlot = 1;
  span.firstStep = (currentStep + 1) % kSteps;
  const std::uint64_t first = samplesBeforeNextStep();
  if (samples > first) span.stepCount = 1 + (samples - first - 1) / stepLength(Master.bpm);
  return span;
}

RenderSpan loopSpan(std::uint64_t cycles) {
  // Steps entered before step 0 comes round, that one included.
  const std::uint64_t stepsToZero = std::uint64_t(kSteps - currentStep % kSteps);
  RenderSpan span;
  span.skippedSamples = samplesBeforeNextStep() + (stepsToZero - 1) * stepLength(Master.bpm);
  span.keptSamples = cycles * cycleSamples();
  span.stepCount = cycles * kSteps;
  return span;
}

bool renderSpan(const RenderSpan& span,
                const std::function<bool(const std::int16_t*, std::size_t)>& write) {
  const std::uint64_t end = span.skippedSamples + span.keptSamples;
  std::int16_t block[kBlockSamples];
  for (std::uint64_t rendered = 0; rendered < end; rendered += kBlockSamples) {
    renderNextBlock(block);
    const std::uint64_t from = std::max(rendered, span.skippedSamples);
    const std::uint64_t to = std::min(rendered + kBlockSamples, end);
    if (from < to && !write(block + (from - rendered), std::size_t(to - from))) return false;
  }
  return true;
}
