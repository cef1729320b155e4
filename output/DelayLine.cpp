// The delay line's storage and its guard for read positions outside the line.
#include "output/DelayLine.h"

float delayLine[kDelaySamples] = {};
std::uint32_t delayWriteIndex = 0;

float wrapDelayPosition(float position, std::uint32_t writeIndex) {
  if (!std::isfinite(position)) return float(writeIndex);
  double wrapped = std::fmod(double(position), kDelayRate);
  if (wrapped < 0.0) wrapped += kDelayRate;
  const float result = float(wrapped);
  return result < float(kDelaySamples) ? result : 0.0f;
}
