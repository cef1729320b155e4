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

// advancePhase() on both voices, {bass, snare} in float lanes 0 and 1: each
// phase on by its pitch (float lanes 2 and 3 of env) times its increment, in
// double precision, rounded, and wrapped when it passed 1.
inline __m128 advancedPhases(__m128 phase, __m128 env, __m128d phaseInc) {
  const __m128d pitch = _mm_cvtps_pd(_mm_movehl_ps(env, env));
  const __m128d sum = _mm_add_pd(_mm_cvtps_pd(phase), _mm_mul_pd(pitch, phaseInc));
  __m128 next = _mm_cvtpd_ps(sum);
  if (const int wraps = _mm_movemask_pd(_mm_cmpnle_pd(sum, _mm_set1_pd(1.0))); wraps != 0) {
    alignas(16) float p[4];
    _mm_store_ps(p, next);
    for (int lane = 0; lane < 2; ++lane)
      if (wraps & (1 << lane)) p[lane] = wrappedPhase(p[lane]);
    next = _mm_load_ps(p);
  }
  return next;
}

// Both voices' envelopes and phases, stepped a sample at a time as
// advanceEnvelope() and advancePhase() do, four envelopes in one register.
class VoicesInLanes {
 public:
  VoicesInLanes(DrumVoice& bass, DrumVoice& snare)
      : bass_(bass),
        snare_(snare),
        phaseInc_(_mm_setr_pd(double(bass.phaseInc), double(snare.phaseInc))),
        env_{_mm_setr_ps(bass.amp, snare.amp, bass.freqEnv, snare.freqEnv),
             _mm_setr_ps(bass.ampAttackRate, snare.ampAttackRate, bass.freqAttackRate,
                         snare.freqAttackRate),
             _mm_setr_ps(bass.ampDecayRate, snare.ampDecayRate, bass.freqDecayRate,
                         snare.freqDecayRate)},
        phase_(_mm_setr_ps(bass.phase, snare.phase, 0.0f, 0.0f)) {}

  // One sample: the amps and phases reached go to sample i of m; returns the bass drum's phase.
  float step(Motion& m, std::uint32_t i) {
    advanceEnvelopes(env_);
    phase_ = advancedPhases(phase_, env_.value, phaseInc_);
    _mm_storel_pi(reinterpret_cast<__m64*>(m.amps + 2 * i), env_.value);
    _mm_storel_pi(reinterpret_cast<__m64*>(m.phases + 2 * i), phase_);
    return _mm_cvtss_f32(phase_);
  }

  // Leaves both voices where the steps have brought them.
  ~VoicesInLanes() {
    alignas(16) float e[4], a[4], p[4];
    _mm_store_ps(e, env_.value);
    _mm_store_ps(a, env_.attackRate);
    _mm_store_ps(p, phase_);
    bass_.amp = e[0];
    snare_.amp = e[1];
    bass_.freqEnv = e[2];
    snare_.freqEnv = e[3];
    bass_.ampAttackRate = a[0];
    snare_.ampAttackRate = a[1];
    bass_.freqAttackRate = a[2];
    snare_.freqAttackRate = a[3];
    bass_.phase = p[0];
    snare_.phase = p[1];
  }

 private:
  DrumVoice& bass_;
  DrumVoice& snare_;
  __m128d phaseInc_;
  Envelopes env_;
  __m128 phase_;
};
#endif

// The same with the voices' own steps, one voice after the other.
class VoicesOneByOne {
 public:
  VoicesOneByOne(DrumVoice& bass, DrumVoice& snare) : bass_(bass), snare_(snare) {}

  float step(Motion& m, std::uint32_t i) {
    advanceDrumOscillator(bass_);
    advanceDrumOscillator(snare_);
    m.amps[2 * i] = bass_.amp;
    m.amps[2 * i + 1] = snare_.amp;
    m.phases[2 * i] = bass_.phase;
    m.phases[2 * i + 1] = snare_.phase;
    return bass_.phase;
  }

 private:
  DrumVoice& bass_;
  DrumVoice& snare_;
};

// The steps with the bass drum's sines (for a silent bass drum their stand-ins).
template <typename Voices>
void stepVoices(const BassDrumLane& bass, DrumVoice& snare, bool silentBass, Motion& m,
                std::uint32_t count) {
  Voices voices(bass.voice, snare);
  for (std::uint32_t i = 0; i < count; ++i) {
    const float bassPhase = voices.step(m, i);
    m.sines[i] = silentBass ? signOfSine(bassPhase) : sineOf(bass.sine, bassPhase);
  }
}

#if defined(VIMBREL_SSE2_LANES)
// The paired render in one pass, for the usual case of a silent bass drum
// under a sounding snare whose envelopes all decay: the voices' steps, the
// filters' inputs and the filters in one loop, so that the steps' chains of
// roundings run beside the snare filter's longer one instead of in a pass of
// their own before it. Each sample's steps and inputs are worked out a few
// samples ahead of its filters, so that the filters never wait for them. It
// runs the same steps as VoicesInLanes::step() (the decaying envelopes
// only), signOfSine() and the filter pass, and sets zeroSnareInput when the
// snare's input was ever a zero, which it does not take as renderSnareDrum()
// does: the caller then renders the chunk again.
//
// Unchecked: a filter that ran away leaves a non-finite out4 (see
// advanceLadder()), for the caller to check.
void renderSilentBassPairInOnePass(const BassDrumLane& bass, const SnareDrumLane& snare,
                                   std::uint32_t count, LadderState<Double2>& filters,
                                   bool& zeroSnareInput, BesideEnvelope& beside) {
  const Double2 bassFirstWeight(bass.settings.oneMinusOscBlend);
  const Double2 bassSecondWeight(bass.settings.oscBlend);
  const Double2 snareFirstWeight(snare.settings.oscBlend);
  const Double2 snareSecondWeight(snare.settings.oneMinusOscBlend);
  const LadderTerms<Double2> terms =
      ladderCoefficients(bass.settings.filter, snare.settings.filter);
  const __m128d phaseInc = _mm_setr_pd(double(bass.voice.phaseInc), double(snare.voice.phaseInc));
  const __m128 decayRate = _mm_setr_ps(bass.voice.ampDecayRate, snare.voice.ampDecayRate,
                                       bass.voice.freqDecayRate, snare.voice.freqDecayRate);
  __m128 env =
      _mm_setr_ps(bass.voice.amp, snare.voice.amp, bass.voice.freqEnv, snare.voice.freqEnv);
  __m128 phase = _mm_setr_ps(bass.voice.phase, snare.voice.phase, 0.0f, 0.0f);
  // advanceEnvelope() on four decaying envelopes, then advancePhase() on both voices.
  const auto step = [&]() {
    env = _mm_max_ps(_mm_setzero_ps(), _mm_add_ps(env, decayRate));
    phase = advancedPhases(phase, env, phaseInc);
  };
  // The filters' inputs u, {bass drum, snare} at each sample, worked out two
  // samples at a time: the steps of both, then each drum's waveforms and blend
  // on its two samples side by side, the lanes of Double2 now holding samples
  // in a row. The snare's inputs are checked for zeros here.
  alignas(16) double inputs[2 * kDrumPairSamples];
  __m128d zeroSnareInputs = _mm_setzero_pd();
  BesideEnvelope besideHere = beside;
  const auto workOutInputs = [&](std::uint32_t i, bool two) {
    besideHere.step(i);
    if (two) besideHere.step(i + 1);
    step();
    const __m128 firstEnv = env, firstPhase = phase;
    if (two) step();
    // {bass, bass next, snare, snare next}
    const __m128 amps = _mm_unpacklo_ps(firstEnv, env);
    const __m128 phases = _mm_unpacklo_ps(firstPhase, phase);
    const Double2 bassPhases(_mm_cvtps_pd(phases)),
        snarePhases(_mm_cvtps_pd(_mm_movehl_ps(phases, phases)));
    const Double2 bassAmps(_mm_cvtps_pd(amps)), snareAmps(_mm_cvtps_pd(_mm_movehl_ps(amps, amps)));
    const Double2 bassInputs = blendWaveforms(signOfSine(bassPhases), bassFirstWeight, bassPhases,
                                              bassSecondWeight, bassAmps);
    const Double2 noise = two ? Double2(_mm_loadu_pd(snare.noise + i)) : Double2(snare.noise[i]);
    const Double2 v = blendWaveforms(noise, snareFirstWeight, triangle(snarePhases),
                                     snareSecondWeight, snareAmps);
    zeroSnareInputs = _mm_or_pd(zeroSnareInputs, _mm_cmpeq_pd(v.v, _mm_setzero_pd()));
    // The snare's filter input is rounded to single precision, the bass drum's is not.
    const Double2 snareInputs = roundToSingle(v);
    _mm_store_pd(inputs + 2 * i, _mm_unpacklo_pd(bassInputs.v, snareInputs.v));
    if (two) _mm_store_pd(inputs + 2 * i + 2, _mm_unpackhi_pd(bassInputs.v, snareInputs.v));
  };
  // The filters as a run carries them (advanceLadder() unchecked, the very
  // operations in the same order): each stage's first sum for the next sample
  // is formed as soon as this sample's outputs are known, so that only those
  // four sums and out4 pass from sample to sample, not the eight values.
  if (count == 0) return;
  const LadderState<Double2>& f = filters;
  const Double2 g = terms.g;
  Double2 term1 = ladderStageTerm(g, f.out1, f.in1), term2 = ladderStageTerm(g, f.out2, f.in2),
          term3 = ladderStageTerm(g, f.out3, f.in3), term4 = ladderStageTerm(g, f.out4, f.in4);
  Double2 x, out1, out2, out3, out4 = f.out4;
  const auto filterSample = [&](std::uint32_t i) {
    x = ladderInput(Double2(_mm_load_pd(inputs + 2 * i)), out4, terms);
    out1 = term1 + x;
    out2 = term2 + out1;
    out3 = term3 + out2;
    out4 = term4 + out3;
    term1 = ladderStageTerm(g, out1, x);
    term2 = ladderStageTerm(g, out2, out1);
    term3 = ladderStageTerm(g, out3, out2);
    term4 = ladderStageTerm(g, out4, out3);
    bass.out[i] = out4.first();
    snare.out[i] = out4.second();
  };
  // The inputs are worked out kAhead samples or more before their filters,
  // beside the filters of two samples at a time.
  constexpr std::uint32_t kAhead = 4;
  std::uint32_t next = 0;  // the first sample whose inputs are still to come
  const auto workOutNext = [&]() {
    const bool two = next + 1 < count;
    workOutInputs(next, two);
    next += two ? 2 : 1;
  };
  while (next < kAhead && next < count) workOutNext();
  std::uint32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    if (next < count) workOutNext();
    filterSample(i);
    filterSample(i + 1);
  }
  if (i < count) filterSample(i);
  // Each stage's input is the output of the stage before it (x for the first).
  filters = {x, out1, out2, out3, out1, out2, out3, out4};
  zeroSnareInput = _mm_movemask_pd(zeroSnareInputs) != 0;
  beside = {besideHere.amp, besideHere.factor, 0};
  alignas(16) float e[4], p[4];
  _mm_store_ps(e, env);
  _mm_store_ps(p, phase);
  bass.voice.amp = e[0];
  snare.voice.amp = e[1];
  bass.voice.freqEnv = e[2];
  snare.voice.freqEnv = e[3];
  bass.voice.phase = p[0];
  snare.voice.phase = p[1];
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

void renderDrumPair(const BassDrumLane& bass, const SnareDrumLane& snare, std::uint32_t count,
                    FastForms fast, [[maybe_unused]] BesideEnvelope* beside) {
  assert(count <= kDrumPairSamples && "block longer than the drums' buffers");
  // The bass drum blends its sine and its phase (the sawtooth), the snare its
  // noise and its triangle, each with the weights its own step uses.
  const Double2 firstWeight(bass.settings.oneMinusOscBlend, snare.settings.oscBlend);
  const Double2 secondWeight(bass.settings.oscBlend, snare.settings.oneMinusOscBlend);
  const LadderTerms<Double2> terms =
      ladderCoefficients(bass.settings.filter, snare.settings.filter);
  LadderState<Double2> filters = bothFilters(bass.voice.filter, snare.voice.filter);
  Motion m;
  // kSnareSilent: how a silent snare input is met. Where the chunk may hold one
  // (kMaybe), the filters' pass takes it as renderSnareDrum() does, sample by
  // sample. A snare that sounds (kNever) is passed straight through, and one
  // that is silent (kAlways) keeps its filter throughout, the pass noting in
  // the second lane of wrongTurn whether the snare's input was ever otherwise,
  // so that the pass is done again with kMaybe.
  enum SnareSilence { kNever, kMaybe, kAlways };
  // Each pass works on locals of its own, which no store to the outputs can touch.
  const auto filterSample = [&]<bool kRestartIfNotFinite, SnareSilence kSnareSilent>(
                                LadderState<Double2>& f, Mask2& seen, std::uint32_t i) {
    const Double2 phases = loadFloats(m.phases + 2 * i);
    // The triangle is worked out in both lanes and taken from the snare's.
    const Double2 second = firstAndSecond(phases, triangle(phases));
    const Double2 first(m.sines[i], snare.noise[i]);
    const Double2 v =
        blendWaveforms(first, firstWeight, second, secondWeight, loadFloats(m.amps + 2 * i));
    // The snare's filter input is rounded to single precision, the bass drum's is not.
    const Double2 u = firstAndSecond(v, roundToSingle(v));
    LadderState<Double2> next = f;
    advanceLadder<Double2, kRestartIfNotFinite>(next, u, terms);
    // A silent snare input leaves its filter as it was, and the snare gives 0.
    if constexpr (kSnareSilent == kNever) {
      seen = seen | (v == Double2(0.0));
      f = next;
      bass.out[i] = f.out4.first();
      snare.out[i] = f.out4.second();
    } else if constexpr (kSnareSilent == kAlways) {
      seen = seen | (v != Double2(0.0));
      f = firstAndSecond(next, f);
      bass.out[i] = f.out4.first();
      snare.out[i] = 0.0;
    } else {
      const bool snareSilent = (v == Double2(0.0)).second();
      f = snareSilent ? firstAndSecond(next, f) : next;
      bass.out[i] = f.out4.first();
      snare.out[i] = snareSilent ? 0.0 : f.out4.second();
    }
  };
  Mask2 wrongTurn = noLanes();
  const auto filterPass = [&]<bool kRestartIfNotFinite, SnareSilence kSnareSilent>() {
    LadderState<Double2> f = filters;
    Mask2 seen = noLanes();
    for (std::uint32_t i = 0; i < count; ++i)
      filterSample.template operator()<kRestartIfNotFinite, kSnareSilent>(f, seen, i);
    filters = f;
    wrongTurn = seen;
  };
  // The steps with the bass drum's sines first (for a silent bass drum their
  // stand-ins, and its sine once at the end for the cache), then the filters
  // in a pass that calls nothing and so keeps their long chains in registers.
  const bool silentBass = fast.on(kSilentBassDrumSign) && bassDrumSilent(bass.voice, bass.settings);
  const bool snareAtZero = fast.on(kSilentSnare) &&
                           std::bit_cast<std::uint32_t>(snare.voice.amp) == 0 &&
                           snare.voice.ampAttackRate == 0.0f;
#if defined(VIMBREL_SSE2_LANES)
  if (fast.on(kSilentBassPairInOnePass) && silentBass && snare.voice.amp != 0.0f &&
      snare.voice.ampAttackRate == 0.0f && bass.voice.freqAttackRate == 0.0f &&
      snare.voice.freqAttackRate == 0.0f) {
    const DrumVoice bassStart = bass.voice, snareStart = snare.voice;
    const LadderState<Double2> filtersAtStart = filters;
    bool zeroSnareInput = false;
    BesideEnvelope stepped = beside != nullptr ? *beside : BesideEnvelope{0.0f, 0.0f, 0};
    renderSilentBassPairInOnePass(bass, snare, count, filters, zeroSnareInput, stepped);
    if (!zeroSnareInput && allTrue(isFinite(filters.out4))) [[likely]] {
      if (beside != nullptr) *beside = stepped;
      sineOf(bass.sine, bass.voice.phase);
      bass.voice.filter = firstFilter(filters);
      snare.voice.filter = secondFilter(filters);
      return;
    }
    // A zero input to the snare or a filter that ran away: the chunk again, the general way.
    bass.voice = bassStart;
    snare.voice = snareStart;
    filters = filtersAtStart;
  }
#endif
#if defined(VIMBREL_SSE2_LANES)
  if (fast.on(kPairEnvelopeLanes))
    stepVoices<VoicesInLanes>(bass, snare.voice, silentBass, m, count);
  else
#endif
    stepVoices<VoicesOneByOne>(bass, snare.voice, silentBass, m, count);
  if (silentBass) sineOf(bass.sine, bass.voice.phase);
  // Unchecked first (see advanceLadder()); a lane that ran away is rare, and
  // so is a silent input to a snare that sounds (its amplitude reaching 0 in
  // this chunk, or a blend of exactly 0).
  const LadderState<Double2> start = filters;
  const auto pass = [&](bool checked, SnareSilence silence) {
    filters = start;
    if (checked)
      filterPass.template operator()<true, kMaybe>();
    else if (silence == kMaybe)
      filterPass.template operator()<false, kMaybe>();
    else if (silence == kAlways)
      filterPass.template operator()<false, kAlways>();
    else
      filterPass.template operator()<false, kNever>();
  };
  // A snare whose amplitude has come to 0 within the chunk is silent for the
  // rest of it, and one that was there from the start (bar odd values) throughout.
  const SnareSilence silence = snareAtZero ? kAlways : snare.voice.amp == 0.0f ? kMaybe : kNever;
  if (!fast.on(kUncheckedFilterRuns)) {
    pass(true, kMaybe);
    bass.voice.filter = firstFilter(filters);
    snare.voice.filter = secondFilter(filters);
    return;
  }
  pass(false, silence);
  if (silence != kMaybe && wrongTurn.second()) [[unlikely]]
    pass(false, kMaybe);
  if (!allTrue(isFinite(filters.out4))) [[unlikely]]
    pass(true, kMaybe);
  bass.voice.filter = firstFilter(filters);
  snare.voice.filter = secondFilter(filters);
}
