// The noise generator's block forms: many draws side by side, and draws jumped over.
#include "engine/NoiseSource.h"

#include "engine/Double2.h"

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

#if defined(VIMBREL_SSE2_LANES)
// Four 32-bit products modulo 2^32 (SSE2 multiplies two lanes at a time).
inline __m128i multiplyLanes(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// noiseValue() of two lanes, in its order of operations.
inline void storeNoiseValues(__m128i r, double* out) {
  const __m128d v = _mm_cvtepi32_pd(r);
  _mm_storeu_pd(out,
                _mm_sub_pd(_mm_mul_pd(_mm_mul_pd(v, _mm_set1_pd(kNoiseScale)), _mm_set1_pd(2.0)),
                           _mm_set1_pd(1.0)));
}
#endif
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
#if defined(VIMBREL_SSE2_LANES)
    __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane));
    const __m128i multiplier = _mm_set1_epi32(int(fourGroups.multiplier));
    const __m128i increment = _mm_set1_epi32(int(fourGroups.increment));
    const __m128i low15 = _mm_set1_epi32(0x7FFF);
    for (;;) {
      const __m128i r = _mm_and_si128(_mm_srli_epi32(lanes, 16), low15);
      storeNoiseValues(r, out + i);
      storeNoiseValues(_mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 2)), out + i + 2);
      i += 4;
      if (count - i < 4) break;
      lanes = _mm_add_epi32(multiplyLanes(lanes, multiplier), increment);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), lanes);
#else
    for (;;) {
      for (int k = 0; k < 4; ++k) out[i + k] = noiseValue(lane[k]);
      i += 4;
      if (count - i < 4) break;
      for (std::uint32_t& l : lane) l = fourGroups.apply(l);
    }
#endif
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
