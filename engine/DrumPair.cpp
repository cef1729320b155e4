// Both drums in the two lanes of SSE2 registers, the bass drum low and the snare high: a pass for
// the envelopes, phases and sines, then one for the filters.
#include "engine/DrumPair.h"

#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>

#include <bit>

namespace {
// Low lane from `low`, high lane from `high`.
inline __m128d lanes(__m128d low, __m128d high) { return _mm_move_sd(high, low); }
inline __m128d pair(double low, double high) { return _mm_set_pd(high, low); }
inline __m128 select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128d select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
// The float lanes 0 and 1 of a mask over double lanes 0 and 1.
inline __m128 floatLanes(__m128d mask) {
  const __m128 m = _mm_castpd_ps(mask);
  return _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 0, 2, 0));
}

// Lanes {bass amp, snare amp, bass pitch, snare pitch}.
struct Envelopes {
  __m128 value;
  __m128 attackRate;
  __m128 decayRate;
};

// advanceEnvelope() in every lane, attacking or not.
inline void advanceEnvelopes(Envelopes& e) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 decaying = _mm_cmpeq_ps(e.attackRate, zero);  // a NaN rate attacks
  // max(0, v) is v < 0 ? 0 : v, keeping -0 and NaN.
  const __m128 decayed = _mm_max_ps(zero, _mm_add_ps(e.value, e.decayRate));
  if (_mm_movemask_ps(decaying) == 0xF) {
    e.value = decayed;
    return;
  }
  // The attack's sum and bound are in double precision.
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d sumLow = _mm_add_pd(_mm_cvtps_pd(e.value), _mm_cvtps_pd(e.attackRate));
  const __m128d sumHigh = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(e.value, e.value)),
                                     _mm_cvtps_pd(_mm_movehl_ps(e.attackRate, e.attackRate)));
  const __m128 sum = _mm_movelh_ps(_mm_cvtpd_ps(sumLow), _mm_cvtpd_ps(sumHigh));
  const __m128 endsLow = floatLanes(_mm_cmpgt_pd(sumLow, one));
  const __m128 ends = _mm_movelh_ps(endsLow, floatLanes(_mm_cmpgt_pd(sumHigh, one)));
  const __m128 attacked = select(ends, _mm_set1_ps(1.0f), sum);
  e.value = select(decaying, decayed, attacked);
  e.attackRate = _mm_andnot_ps(_mm_andnot_ps(decaying, ends), e.attackRate);
}

// Where the voices are at every sample: amps and phases as {bass, snare}
// pairs, and the bass drum's sine.
struct Motion {
  float amps[2 * kDrumPairSamples];
  float phases[2 * kDrumPairSamples];
  double sines[kDrumPairSamples];
};

// Steps both voices' envelopes and phases through count samples, as
// advanceEnvelope() and advancePhase() do, and works out the bass drum's sine
// where its phase moves. The filters' long chains run in a pass of their own
// that calls nothing, so that it keeps its state in registers.
void moveVoices(DrumVoice& bass, DrumVoice& snare, SineOfPhase& sine, Motion& m,
                std::uint32_t count) {
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d phaseInc = pair(double(bass.phaseInc), double(snare.phaseInc));
  Envelopes env{
      _mm_set_ps(snare.freqEnv, bass.freqEnv, snare.amp, bass.amp),
      _mm_set_ps(snare.freqAttackRate, bass.freqAttackRate, snare.ampAttackRate,
                 bass.ampAttackRate),
      _mm_set_ps(snare.freqDecayRate, bass.freqDecayRate, snare.ampDecayRate, bass.ampDecayRate)};
  __m128 phase = _mm_set_ps(0.0f, 0.0f, snare.phase, bass.phase);
  for (std::uint32_t i = 0; i < count; ++i) {
    advanceEnvelopes(env);
    const __m128d pitch = _mm_cvtps_pd(_mm_movehl_ps(env.value, env.value));
    const __m128d sum = _mm_add_pd(_mm_cvtps_pd(phase), _mm_mul_pd(pitch, phaseInc));
    phase = _mm_cvtpd_ps(sum);
    if (const int wraps = _mm_movemask_pd(_mm_cmpnle_pd(sum, one)); wraps != 0) {
      alignas(16) float p[4];
      _mm_store_ps(p, phase);
      for (int lane = 0; lane < 2; ++lane)
        if (wraps & (1 << lane)) p[lane] = wrappedPhase(p[lane]);
      phase = _mm_load_ps(p);
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(m.amps + 2 * i), env.value);
    _mm_storel_pi(reinterpret_cast<__m64*>(m.phases + 2 * i), phase);
    const float bassPhase = _mm_cvtss_f32(phase);
    if (std::bit_cast<std::uint32_t>(bassPhase) != std::bit_cast<std::uint32_t>(sine.phase))
      sine = {bassPhase, std::sin(double(bassPhase) * kPiSingle)};
    m.sines[i] = sine.value;
  }
  alignas(16) float e[4], a[4], p[4];
  _mm_store_ps(e, env.value);
  _mm_store_ps(a, env.attackRate);
  _mm_store_ps(p, phase);
  bass.amp = e[0];
  snare.amp = e[1];
  bass.freqEnv = e[2];
  snare.freqEnv = e[3];
  bass.ampAttackRate = a[0];
  snare.ampAttackRate = a[1];
  bass.freqAttackRate = a[2];
  snare.freqAttackRate = a[3];
  bass.phase = p[0];
  snare.phase = p[1];
}

// Both ladder filters, one lane each. Each stage's previous input is the
// stage before it's previous output (in2 = out1 and so on, from the zeroed
// start on), so only the first stage's input is kept apart.
struct FilterPair {
  __m128d in1;
  __m128d out1, out2, out3, out4;
};

bool chainsStages(const LadderFilter& f) {
  return std::bit_cast<std::uint64_t>(f.in2) == std::bit_cast<std::uint64_t>(f.out1) &&
         std::bit_cast<std::uint64_t>(f.in3) == std::bit_cast<std::uint64_t>(f.out2) &&
         std::bit_cast<std::uint64_t>(f.in4) == std::bit_cast<std::uint64_t>(f.out3);
}

LadderFilter laneOf(const FilterPair& f, int lane) {
  alignas(16) double v[5][2];
  _mm_store_pd(v[0], f.in1);
  _mm_store_pd(v[1], f.out1);
  _mm_store_pd(v[2], f.out2);
  _mm_store_pd(v[3], f.out3);
  _mm_store_pd(v[4], f.out4);
  return {v[0][lane], v[1][lane], v[2][lane], v[3][lane],
          v[1][lane], v[2][lane], v[3][lane], v[4][lane]};
}

}  // namespace

bool renderDrumPair(DrumVoice& bass, SineOfPhase& sine, const DrumSettings& bassSettings,
                    DrumVoice& snare, const double* snareNoise, const DrumSettings& snareSettings,
                    double* bassOut, double* snareOut, std::uint32_t count) {
  assert(count <= kDrumPairSamples && "block longer than the drums' buffers");
  if (!chainsStages(bass.filter) || !chainsStages(snare.filter)) return false;
  DrumVoice b = bass;
  DrumVoice s = snare;
  Motion m;
  moveVoices(b, s, sine, m, count);

  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d four = _mm_set1_pd(4.0);
  const __m128d tenths3 = _mm_set1_pd(0.3);
  // The waveform blend as A x first + B x second: the bass drum's sine and
  // phase, the snare's noise and triangle.
  const __m128d firstWeight = pair(bassSettings.oneMinusOscBlend, snareSettings.oscBlend);
  const __m128d secondWeight = pair(bassSettings.oscBlend, snareSettings.oneMinusOscBlend);
  const __m128d feedback = pair(bassSettings.filter.feedback, snareSettings.filter.feedback);
  const __m128d inputScale = pair(bassSettings.filter.inputScale, snareSettings.filter.inputScale);
  const __m128d g = pair(bassSettings.filter.g, snareSettings.filter.g);
  const auto twoFloats = [](const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  };

  FilterPair f{pair(b.filter.in1, s.filter.in1), pair(b.filter.out1, s.filter.out1),
               pair(b.filter.out2, s.filter.out2), pair(b.filter.out3, s.filter.out3),
               pair(b.filter.out4, s.filter.out4)};
  for (std::uint32_t i = 0; i < count; ++i) {
    const __m128d phases = twoFloats(m.phases + 2 * i);
    const __m128d r = _mm_mul_pd(_mm_add_pd(phases, one), half);
    const __m128d rising = _mm_sub_pd(_mm_mul_pd(r, four), one);
    const __m128d falling = _mm_sub_pd(one, _mm_mul_pd(_mm_sub_pd(r, half), four));
    // The triangle is worked out in both lanes and taken from the snare's.
    const __m128d triangle =
        _mm_cvtps_pd(_mm_cvtpd_ps(select(_mm_cmplt_pd(r, half), rising, falling)));
    const __m128d first = pair(m.sines[i], snareNoise[i]);
    const __m128d second = lanes(phases, triangle);
    const __m128d mixed =
        _mm_add_pd(_mm_mul_pd(first, firstWeight), _mm_mul_pd(second, secondWeight));
    const __m128d v = _mm_mul_pd(mixed, twoFloats(m.amps + 2 * i));
    // The snare's input is rounded to single precision, the bass drum's is not.
    const __m128d u = lanes(v, _mm_cvtps_pd(_mm_cvtpd_ps(v)));

    const __m128d x = _mm_cvtps_pd(
        _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(u, _mm_mul_pd(feedback, f.out4)), inputScale)));
    FilterPair n;
    n.in1 = x;
    n.out1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(g, f.out1), _mm_mul_pd(tenths3, f.in1)), x);
    n.out2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(g, f.out2), _mm_mul_pd(tenths3, f.out1)), n.out1);
    n.out3 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(g, f.out3), _mm_mul_pd(tenths3, f.out2)), n.out2);
    n.out4 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(g, f.out4), _mm_mul_pd(tenths3, f.out3)), n.out3);
    // A silent snare input leaves its filter as it was, and the snare gives 0.
    const bool silent = (_mm_movemask_pd(_mm_cmpeq_pd(v, zero)) & 2) != 0;
    if (silent) {
      n = {lanes(n.in1, f.in1), lanes(n.out1, f.out1), lanes(n.out2, f.out2), lanes(n.out3, f.out3),
           lanes(n.out4, f.out4)};
    }
    // A lane whose output is no longer finite (inf - inf and NaN - NaN are
    // NaN) starts again from rest, and gives 0.
    const __m128d finite = _mm_cmpord_pd(_mm_sub_pd(n.out4, n.out4), zero);
    if (_mm_movemask_pd(finite) != 3) [[unlikely]] {
      n = {_mm_and_pd(n.in1, finite), _mm_and_pd(n.out1, finite), _mm_and_pd(n.out2, finite),
           _mm_and_pd(n.out3, finite), _mm_and_pd(n.out4, finite)};
    }
    f = n;
    _mm_store_sd(bassOut + i, f.out4);
    if (silent)
      snareOut[i] = 0.0;
    else
      _mm_storeh_pd(snareOut + i, f.out4);
  }

  bass = b;
  bass.filter = laneOf(f, 0);
  snare = s;
  snare.filter = laneOf(f, 1);
  return true;
}
#else
bool renderDrumPair(DrumVoice&, SineOfPhase&, const DrumSettings&, DrumVoice&, const double*,
                    const DrumSettings&, double*, double*, std::uint32_t) {
  return false;
}
#endif
