// One second of feedback delay with a linearly interpolated fractional tap.
//
// Per-sample code, main thread only: no allocation, no locks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

constexpr std::uint32_t kDelaySamples = 44100;  // one second
constexpr double kDelayRate = 44100.0;

// The stored outputs, each rounded to single precision. Only processDelay
// touches them; nothing ever clears them.
extern float delayLine[kDelaySamples];
// Entry written next; brought back to 0 at the start of the call after it reached 44 100.
extern std::uint32_t delayWriteIndex;

// The greatest integer not above x, for x whose nearest integer lies in
// -2^21 .. 2^21 - 1: adding 1.75 x 2^23 leaves the rounded value in the low
// mantissa bits, without touching the rounding mode.
inline int floorToInt(float x) {
  const float t = float(double(x) + 14680064.0);
  std::uint32_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  const int r = int(bits & 0x3FFFFFu) - 2097152;
  return double(r) > double(x) ? r - 1 : r;
}

// Brings a read position that left 0 <= P < 44 100 back into the line,
// treating it as circular: delay times outside 0..1 s wrap at one second, the
// single-precision carry to exactly 44 100 reads entry 0, and a position that
// is not a number reads the entry about to be written (as a delay of 0 does).
float wrapDelayPosition(float position, std::uint32_t writeIndex);

// One step of the line: returns input + feedback x tap and stores it. A result
// that would be stored as an infinity or NaN (runaway feedback above 1, or odd
// input) is stored as 0 instead, so the echo recovers once the values are
// sane again; the returned value is never altered.
inline double processDelay(float input, float delaySeconds, float feedback) {
  if (delayWriteIndex >= kDelaySamples) delayWriteIndex = 0;
  const std::uint32_t w = delayWriteIndex;
  const double p = double(w) - double(delaySeconds) * kDelayRate;
  float position = float(p);
  if (p < 0.0) position = float(double(position) + kDelayRate);
  if (!(position >= 0.0f && position < float(kDelaySamples))) [[unlikely]]
    position = wrapDelayPosition(position, w);
  const int i = floorToInt(position);
  const int n = i + 1 == int(kDelaySamples) ? 0 : i + 1;
  const double frac = double(position) - double(i);
  const double tap = (1.0 - frac) * double(delayLine[i]) + frac * double(delayLine[n]);
  const double out = tap * double(feedback) + double(input);
  const float stored = float(out);
  delayLine[w] = std::isfinite(stored) ? stored : 0.0f;
  delayWriteIndex = w + 1;
  return out;
}
