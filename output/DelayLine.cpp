// The delay line's storage, its guard for read positions outside the line, and its block form.
#include "output/DelayLine.h"

#include <algorithm>
#include <bit>
#include <iterator>

void clearDelayLine(DelayLine& line) {
  std::fill(std::begin(line.entries), std::end(line.entries), 0.0f);
  line.writeIndex = 0;
}

float wrapDelayPosition(float position, std::uint32_t writeIndex) {
  if (!std::isfinite(position)) return float(writeIndex);
  double wrapped = std::fmod(double(position), kSampleRate);
  if (wrapped < 0.0) wrapped += kSampleRate;
  const float result = float(wrapped);
  return result < float(kDelaySamples) ? result : 0.0f;
}

namespace {
constexpr std::uint32_t kRunSamples = 256;

// Sign and exponent: equal for two floats in the same binade.
std::uint32_t binadeOf(float x) { return std::bit_cast<std::uint32_t>(x) >> 23; }

// True when the samples writing entries w .. w + length - 1 read the line at
// position(w) + k: one fixed offset and fraction. It holds when both ends round
// in one binade on one side of the line's start, where the floats' spacing divides 1.
bool readsAtFixedOffset(std::uint32_t w, std::uint32_t length, const DelaySettings& settings) {
  const std::uint32_t last = w + length - 1;
  const double p0 = double(w) - settings.delaySamples;
  const double p1 = double(last) - settings.delaySamples;
  if ((p0 < 0.0) != (p1 < 0.0) || binadeOf(float(p0)) != binadeOf(float(p1))) return false;
  const float first = rawReadPosition(w, settings);
  const float end = rawReadPosition(last, settings);
  return end < float(kDelaySamples) && binadeOf(first) == binadeOf(end) &&
         end == first + float(length - 1);
}

// One run of samples that read at a fixed offset and fraction and never read
// an entry the run has written before: the taps are copied out first, as the
// sample-by-sample order would see them, and the arithmetic is processDelay's.
void processRun(float* entries, const float* input, double* out, std::uint32_t length,
                const DelaySettings& settings, std::uint32_t w, float position) {
  const int i = int(position);
  const double frac = double(position) - double(i);
  float taps[kRunSamples + 1];
  std::copy_n(entries + i, length + 1, taps);
  float* line = entries + w;
  for (std::uint32_t k = 0; k < length; ++k)
    out[k] = tapAndStore(input[k], taps[k], taps[k + 1], frac, settings, line[k]);
}
}  // namespace

void processDelayBlock(float* entries, const float* input, double* out, std::uint32_t count,
                       const DelaySettings& settings, std::uint32_t& writeIndex) {
  while (count > 0) {
    if (writeIndex >= kDelaySamples) writeIndex = 0;
    const std::uint32_t w = writeIndex;
    const float position = rawReadPosition(w, settings);
    std::uint32_t length = std::min({count, kDelaySamples - w, kRunSamples});
    if (position >= 0.0f && position < float(kDelaySamples)) {
      const int i = int(position);
      // Reading entries the run writes before it reads them (a delay of one
      // to `length` samples) needs the sample-by-sample order: stop short of them.
      const int behind = int(w) - i;
      if (behind >= 1 && behind <= int(length)) length = std::uint32_t(std::max(behind - 1, 1));
      // The last tap's right-hand entry must not wrap to entry 0.
      length = std::min(length, std::uint32_t(std::max(int(kDelaySamples) - 1 - i, 1)));
      while (length >= 2 && !readsAtFixedOffset(w, length, settings)) length /= 2;
      if (length >= 2 && !(behind >= 1 && behind <= int(length))) {
        processRun(entries, input, out, length, settings, w, position);
        writeIndex = w + length;
        input += length;
        out += length;
        count -= length;
        continue;
      }
    }
    *out++ = processDelay(entries, *input++, settings, writeIndex);
    --count;
  }
}
