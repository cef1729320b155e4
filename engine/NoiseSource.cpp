// The noise generator's block form.
#include "engine/NoiseSource.h"

namespace {
// Four steps of the generator in one, modulo 2^32: s4 = a^4 s + c (a^3 + a^2 + a + 1).
constexpr std::uint32_t kNoiseMultiplier4 =
    kNoiseMultiplier * kNoiseMultiplier * kNoiseMultiplier * kNoiseMultiplier;
constexpr std::uint32_t kNoiseIncrement4 =
    kNoiseIncrement * (kNoiseMultiplier * kNoiseMultiplier * kNoiseMultiplier +
                       kNoiseMultiplier * kNoiseMultiplier + kNoiseMultiplier + 1u);
}  // namespace

void whiteNoiseBlock(std::uint32_t& state, double* out, std::uint32_t count) {
  std::uint32_t i = 0;
  if (count >= 4) {
    std::uint32_t lane[4];
    std::uint32_t s = state;
    for (std::uint32_t& l : lane) {
      s = s * kNoiseMultiplier + kNoiseIncrement;
      l = s;
    }
    for (;;) {
      for (int k = 0; k < 4; ++k) out[i + k] = noiseValue(lane[k]);
      i += 4;
      state = lane[3];
      if (count - i < 4) break;
      for (std::uint32_t& l : lane) l = l * kNoiseMultiplier4 + kNoiseIncrement4;
    }
  }
  for (; i < count; ++i) out[i] = whiteNoise(state);
}

void skipWhiteNoise(std::uint32_t& state, std::uint32_t draws) {
  std::uint32_t multiplier =
      kNoiseMultiplier;  // the step of 2^k draws: s -> multiplier s + increment
  std::uint32_t increment = kNoiseIncrement;
  for (; draws != 0; draws >>= 1) {
    if (draws & 1u) state = state * multiplier + increment;
    increment = increment * multiplier + increment;
    multiplier = multiplier * multiplier;
  }
}
