// Both drums side by side: a pass for the envelopes, phases and sines, then one for the waveforms
// and the filters in the two lanes of Double2.
#include "engine/DrumPair.h"

#include <bit>
#include <cassert>
#include <initializer_list>

namespace {
// Where the voices are at every sample: amps and phases as {bass, snare}
// pairs, and the bass drum's sine.
struct Motion {
  float amps[2 * kDrumPairSamples];
  float phases[2 * kDrumPairSamples];
  double sines[kDrumPairSamples];
};

// The bass drum's sine for the phase it has just reached, or for a silent bass
// drum its stand-in with the same sign.
inline void recordSine(SineOfPhase& sine, bool silent, float phase, Motion& m, std::uint32_t i) {
  m.sines[i] = silent ? signOfSine(phase) : sineOf(sine, phase);
}

#if defined(VIMBREL_SSE2_LANES)
inline __m128 select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// The float lanes 0 and 1 of a mask over double lanes 0 and 1.
inline __m128 floatLanes(__m128d mask) {
  const __m128 m = _mm_castpd_ps(mask);
  return _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 0, 2, 0));
}

// Four envelopes in the float lanes {bass amp, snare amp, bass pitch, snare pitch}.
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

// Steps both voices' envelopes and phases through count samples, as
// advanceEnvelope() and advancePhase() do, four envelopes in one register,
// and works out the bass drum's sine where its phase moves.
void moveVoices(DrumVoice& bass, DrumVoice& snare, SineOfPhase& sine, bool silentBass, Motion& m,
                std::uint32_t count) {
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d phaseInc = _mm_setr_pd(double(bass.phaseInc), double(snare.phaseInc));
  Envelopes env{
      _mm_setr_ps(bass.amp, snare.amp, bass.freqEnv, snare.freqEnv),
      _mm_setr_ps(bass.ampAttackRate, snare.ampAttackRate, bass.freqAttackRate,
                  snare.freqAttackRate),
      _mm_setr_ps(bass.ampDecayRate, snare.ampDecayRate, bass.freqDecayRate, snare.freqDecayRate)};
  __m128 phase = _mm_setr_ps(bass.phase, snare.phase, 0.0f, 0.0f);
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
    recordSine(sine, silentBass, _mm_cvtss_f32(phase), m, i);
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
#else
// The same with the voices' own steps, one voice after the other.
void moveVoices(DrumVoice& bass, DrumVoice& snare, SineOfPhase& sine, bool silentBass, Motion& m,
                std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    for (DrumVoice* voice : {&bass, &snare}) {
      advanceEnvelope(voice->amp, voice->ampAttackRate, voice->ampDecayRate);
      advanceEnvelope(voice->freqEnv, voice->freqAttackRate, voice->freqDecayRate);
      advancePhase(*voice);
    }
    m.amps[2 * i] = bass.amp;
    m.amps[2 * i + 1] = snare.amp;
    m.phases[2 * i] = bass.phase;
    m.phases[2 * i + 1] = snare.phase;
    recordSine(sine, silentBass, bass.phase, m, i);
  }
}
#endif

// Two filters as one, each in its lane, and back.
LadderState<Double2> bothFilters(const LadderFilter& first, const LadderFilter& second) {
  return {Double2(first.in1, second.in1),   Double2(first.in2, second.in2),
          Double2(first.in3, second.in3),   Double2(first.in4, second.in4),
          Double2(first.out1, second.out1), Double2(first.out2, second.out2),
          Double2(first.out3, second.out3), Double2(first.out4, second.out4)};
}

LadderFilter firstFilter(const LadderState<Double2>& f) {
  return {f.in1.first(),  f.in2.first(),  f.in3.first(),  f.in4.first(),
          f.out1.first(), f.out2.first(), f.out3.first(), f.out4.first()};
}

LadderFilter secondFilter(const LadderState<Double2>& f) {
  return {f.in1.second(),  f.in2.second(),  f.in3.second(),  f.in4.second(),
          f.out1.second(), f.out2.second(), f.out3.second(), f.out4.second()};
}

// The first filter of a, the second of b.
LadderState<Double2> firstAndSecond(const LadderState<Double2>& a, const LadderState<Double2>& b) {
  return {firstAndSecond(a.in1, b.in1),   firstAndSecond(a.in2, b.in2),
          firstAndSecond(a.in3, b.in3),   firstAndSecond(a.in4, b.in4),
          firstAndSecond(a.out1, b.out1), firstAndSecond(a.out2, b.out2),
          firstAndSecond(a.out3, b.out3), firstAndSecond(a.out4, b.out4)};
}
}  // namespace

void renderDrumPair(const BassDrumLane& bass, const SnareDrumLane& snare, std::uint32_t count) {
  assert(count <= kDrumPairSamples && "block longer than the drums' buffers");
  Motion m;
  const bool silentBass = bassDrumSilent(bass.voice, bass.settings);
  moveVoices(bass.voice, snare.voice, bass.sine, silentBass, m, count);
  if (silentBass) sineOf(bass.sine, bass.voice.phase);

  // The bass drum blends its sine and its phase (the sawtooth), the snare its
  // noise and its triangle, each with the weights its own step uses.
  const Double2 firstWeight(bass.settings.oneMinusOscBlend, snare.settings.oscBlend);
  const Double2 secondWeight(bass.settings.oscBlend, snare.settings.oneMinusOscBlend);
  const LadderTerms<Double2> terms =
      ladderCoefficients(bass.settings.filter, snare.settings.filter);
  LadderState<Double2> filters = bothFilters(bass.voice.filter, snare.voice.filter);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Double2 phases = loadFloats(m.phases + 2 * i);
    // The triangle is worked out in both lanes and taken from the snare's.
    const Double2 second = firstAndSecond(phases, triangle(phases));
    const Double2 first(m.sines[i], snare.noise[i]);
    const Double2 v =
        blendWaveforms(first, firstWeight, second, secondWeight, loadFloats(m.amps + 2 * i));
    // The snare's filter input is rounded to single precision, the bass drum's is not.
    const Double2 u = firstAndSecond(v, roundToSingle(v));
    LadderState<Double2> next = filters;
    advanceLadder(next, u, terms);
    // A silent snare input leaves its filter as it was, and the snare gives 0.
    const bool snareSilent = (v == Double2(0.0)).second();
    filters = snareSilent ? firstAndSecond(next, filters) : next;
    bass.out[i] = filters.out4.first();
    snare.out[i] = snareSilent ? 0.0 : filters.out4.second();
  }
  bass.voice.filter = firstFilter(filters);
  snare.voice.filter = secondFilter(filters);
}
