// One second of feedback delay with a linearly interpolated fractional tap.
//
// Per-sample code, main thread only: no allocation, no locks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/SampleRate.h"

constexpr std::uint32_t kDelaySamples = kSampleRate;  // one second

// One engine's line: the stored outputs, each rounded to single precision,
// which only processDelay touches and nothing clears while the drum machine
// runs, and the entry written next, brought back to 0 at the start of the
// call after it reached 44 100.
struct DelayLine {
  float entries[kDelaySamples];
  std::uint32_t writeIndex;
};

// The line and its index as construction leaves them, all zeros: the delay
// line's part of the engine's reset (see resetEngine()).
void clearDelayLine(DelayLine& line);

// The greatest integer not above x, for x whose nearest integer lies in
// -2^21 .. 2^21 - 1: adding 1.75 x 2^23 rounds x into the low mantissa bits
// without touching the rounding mode, and the sum's single rounding is the double one's.
inline int floorToInt(float x) {
  // The line's read positions are never negative, where truncation is the floor.
  if (x >= 0.0f && x < 2097152.0f) return int(x);
  const float t = x + 14680064.0f;
  std::uint32_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  const int r = int(bits & 0x3FFFFFu) - 2097152;
  return float(r) > x ? r - 1 : r;
}

// Brings a read position that left 0 <= P < 44 100 back into the line,
// treating it as circular: delay times outside 0..1 s wrap at one second, the
// single-precision carry to exactly 44 100 reads entry 0, and a position that
// is not a number reads the entry about to be written (as a delay of 0 does).
float wrapDelayPosition(float position, std::uint32_t writeIndex);

// The delay time in samples and the feedback as the line's formulas use them:
// constant while the parameters are, so a block works them out once.
struct DelaySettings {
  double delaySamples;  // delay seconds x 44 100
  double feedback;
};

inline DelaySettings delaySettings(float delaySeconds, float feedback) {
  return {double(delaySeconds) * kSampleRate, double(feedback)};
}

// Where the sample about to be written to entry w reads the line, before the
// guard for positions outside it: the line's time, less the delay, rounded to
// single precision and then carried into the line if it fell before its start.
inline float rawReadPosition(std::uint32_t w, const DelaySettings& settings) {
  const double p = double(w) - settings.delaySamples;
  float position = float(p);
  if (p < 0.0) position += float(kSampleRate);  // float(double(position) + 44 100), see floorToInt
  return position;
}

// The line's result for one sample from the two entries its tap lies between,
// and what goes into the line for it: an infinity or NaN is stored as 0.
inline double tapAndStore(float input, float left, float right, double frac,
                          const DelaySettings& settings, float& stored) {
  const double tap = (1.0 - frac) * double(left) + frac * double(right);
  const double out = tap * settings.feedback + double(input);
  const float rounded = float(out);
  stored = std::isfinite(rounded) ? rounded : 0.0f;
  return out;
}

// One step of the line: returns input + feedback x tap and stores it, but
// stores 0 for an infinity or NaN (runaway feedback, odd input) so that the
// echo recovers; the value returned is untouched. writeIndex may be a block's copy.
inline double processDelay(float* entries, float input, const DelaySettings& settings,
                           std::uint32_t& writeIndex) {
  if (writeIndex >= kDelaySamples) writeIndex = 0;
  const std::uint32_t w = writeIndex;
  float position = rawReadPosition(w, settings);
  if (!(position >= 0.0f && position < float(kDelaySamples))) [[unlikely]]
    position = wrapDelayPosition(position, w);
  const int i = floorToInt(position);
  const int n = i + 1 == int(kDelaySamples) ? 0 : i + 1;
  const double frac = double(position) - double(i);
  const double out = tapAndStore(input, entries[i], entries[n], frac, settings, entries[w]);
  writeIndex = w + 1;
  return out;
}

// processDelay() for count samples in a row: out[k] is what the k-th call
// would return for input[k], and the line and writeIndex end as they would.
// Runs of samples whose taps all lie at one fixed offset and fraction, and
// that read nothing the run itself writes first, are worked out together.
void processDelayBlock(float* entries, const float* input, double* out, std::uint32_t count,
                       const DelaySettings& settings, std::uint32_t& writeIndex);

// One step of a line at the delay and feedback of the parameter record.
inline double processDelay(DelayLine& line, float input, float delaySeconds, float feedback) {
  return processDelay(line.entries, input, delaySettings(delaySeconds, feedback), line.writeIndex);
}
