// The noise generator's block forms: many draws side by side, and draws jumped over.
#include "engine/NoiseSource.h"

#include "engine/Lanes.h"

namespace {
// n draws of the generator as one step s -> multiplier s + increment, modulo
// 2^32, composed from the steps of 1, 2, 4, ... draws.
struct NoiseJump {
  std::uint32_t multiplier = 1;
  std::uint32_t increment = 0;

  std::uint32_t apply(std::uint32_t state) const { return state * multiplier + increment; }
};

NoiseJump jumpOf(std::uint32_t draws) {
  NoiseJump jump;
  std::uint32_t multiplier = kNoiseMultiplier;  // the step of 2^k draws
  std::uint32_t increment = kNoiseIncrement;
  for (; draws != 0; draws >>= 1) {
    if (draws & 1u) jump = {jump.multiplier * multiplier, jump.increment * multiplier + increment};
    increment = increment * multiplier + increment;
    multiplier = multiplier * multiplier;
  }
  return jump;
}
}  // namespace

void whiteNoiseBlock(std::uint32_t& state, double* out, std::uint32_t count, std::uint32_t stride,
                     bool lanes) {
  const NoiseJump one = jumpOf(1);
  const NoiseJump rest = jumpOf(stride - 1);  // from a group's first draw to its end
  std::uint32_t i = 0;
  if (lanes && count >= 4) {
    const NoiseJump group = jumpOf(stride);
    const NoiseJump fourGroups = jumpOf(4 * stride);
    // The generator at the first draw of groups i to i + 3.
    std::uint32_t lane[4];
    lane[0] = one.apply(state);
    for (int k = 1; k < 4; ++k) lane[k] = group.apply(lane[k - 1]);
    UInt4 groups = loadUInts(lane);
    const UInt4 multiplier(fourGroups.multiplier), increment(fourGroups.increment);
    const std::uint32_t end = count & ~3u;
    for (;;) {
      storeDoubles(out + i, noiseValue(groups));
      i += 4;
      if (i == end) break;
      groups = groups * multiplier + increment;
    }
    storeUInts(lane, groups);
    state = rest.apply(lane[3]);
  }
  for (; i < count; ++i) {
    state = one.apply(state);
    out[i] = noiseValue(state);
    state = rest.apply(state);
  }
}

void skipWhiteNoise(std::uint32_t& state, std::uint32_t draws) {
  state = jumpOf(draws).apply(state);
}

void whiteNoiseDraws(std::uint32_t state, std::uint32_t first, std::uint32_t stride, double* out,
                     std::uint32_t count, bool lanes) {
  skipWhiteNoise(state, first - 1);
  whiteNoiseBlock(state, out, count, stride, lanes);
}
