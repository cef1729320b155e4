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

// Both drums' oscillators side by side, stepped by the voices' own templates:
// the four envelopes {bass amp, snare amp, bass pitch, snare pitch} in one
// Float4, the two phases {bass, snare} in a Float2.
struct PairedOscillators {
  Float4 env, attackRate, decayRate;
  Float2 phase;
  Double2 phaseInc;

  PairedOscillators(const DrumVoice& bass, const DrumVoice& snare)
      : env(bass.amp, snare.amp, bass.freqEnv, snare.freqEnv),
        attackRate(bass.ampAttackRate, snare.ampAttackRate, bass.freqAttackRate,
                   snare.freqAttackRate),
        decayRate(bass.ampDecayRate, snare.ampDecayRate, bass.freqDecayRate, snare.freqDecayRate),
        phase(bass.phase, snare.phase),
        phaseInc(double(bass.phaseInc), double(snare.phaseInc)) {}

  // advanceDrumOscillator() on both voices.
  void step() {
    advanceEnvelope(env, attackRate, decayRate);
    phase = advancedPhase(phase, env.highHalf(), phaseInc);
  }
  // The same while every envelope decays, as the caller has made sure.
  void decayStep() {
    env = decayedEnvelope(env, decayRate);
    phase = advancedPhase(phase, env.highHalf(), phaseInc);
  }
  Float2 amps() const { return env.lowHalf(); }

  void storeInto(DrumVoice& bass, DrumVoice& snare) const {
    bass.amp = env[0];
    snare.amp = env[1];
    bass.freqEnv = env[2];
    snare.freqEnv = env[3];
    bass.ampAttackRate = attackRate[0];
    snare.ampAttackRate = attackRate[1];
    bass.freqAttackRate = attackRate[2];
    snare.freqAttackRate = attackRate[3];
    bass.phase = phase.first();
    snare.phase = phase.second();
  }
};

// Both voices' envelopes and phases, a sample at a time, four envelopes in one register.
class VoicesInLanes {
 public:
  VoicesInLanes(DrumVoice& bass, DrumVoice& snare) : bass_(bass), snare_(snare), osc_(bass, snare) {}

  // One sample: the amps and phases reached go to sample i of m; returns the bass drum's phase.
  float step(Motion& m, std::uint32_t i) {
    osc_.step();
    storeFloats(m.amps + 2 * i, osc_.amps());
    storeFloats(m.phases + 2 * i, osc_.phase);
    return osc_.phase.first();
  }

  // Leaves both voices where the steps have brought them.
  ~VoicesInLanes() { osc_.storeInto(bass_, snare_); }

 private:
  DrumVoice& bass_;
  DrumVoice& snare_;
  PairedOscillators osc_;
};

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
  PairedOscillators osc(bass.voice, snare.voice);
  // The filters' inputs u, {bass drum, snare} at each sample, worked out two
  // samples at a time: the steps of both, then each drum's waveforms and blend
  // on its two samples side by side, the lanes of Double2 now holding samples
  // in a row. The snare's inputs are checked for zeros here.
  alignas(16) double inputs[2 * kDrumPairSamples];
  Mask2 zeroSnareInputs = noLanes();
  BesideEnvelope besideHere = beside;
  const auto workOutInputs = [&](std::uint32_t i, bool two) {
    besideHere.step(i);
    if (two) besideHere.step(i + 1);
    osc.decayStep();
    const Float2 firstAmps = osc.amps(), firstPhases = osc.phase;
    if (two) osc.decayStep();
    // {bass, bass next, snare, snare next}
    const Float4 amps = interleave(firstAmps, osc.amps());
    const Float4 phases = interleave(firstPhases, osc.phase);
    const Double2 bassPhases = widen(phases.lowHalf()), snarePhases = widen(phases.highHalf());
    const Double2 bassAmps = widen(amps.lowHalf()), snareAmps = widen(amps.highHalf());
    const Double2 bassInputs = blendWaveforms(signOfSine(bassPhases), bassFirstWeight, bassPhases,
                                              bassSecondWeight, bassAmps);
    const Double2 noise = two ? loadDoubles(snare.noise + i) : Double2(snare.noise[i]);
    const Double2 v = blendWaveforms(noise, snareFirstWeight, triangle(snarePhases),
                                     snareSecondWeight, snareAmps);
    zeroSnareInputs = zeroSnareInputs | (v == Double2(0.0));
    // The snare's filter input is rounded to single precision, the bass drum's is not.
    const Double2 snareInputs = roundToSingle(v);
    storeDoubles(inputs + 2 * i, firstLanes(bassInputs, snareInputs));
    if (two) storeDoubles(inputs + 2 * i + 2, secondLanes(bassInputs, snareInputs));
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
    x = ladderInput(loadDoubles(inputs + 2 * i), out4, terms);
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
  zeroSnareInput = zeroSnareInputs.any();
  beside = {besideHere.amp, besideHere.factor, 0};
  osc.storeInto(bass.voice, snare.voice);
}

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
                    FastForms fast, BesideEnvelope* beside) {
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
    const Double2 phases = widen(loadFloats(m.phases + 2 * i));
    // The triangle is worked out in both lanes and taken from the snare's.
    const Double2 second = firstAndSecond(phases, triangle(phases));
    const Double2 first(m.sines[i], snare.noise[i]);
    const Double2 v =
        blendWaveforms(first, firstWeight, second, secondWeight, widen(loadFloats(m.amps + 2 * i)));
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
  if (fast.on(kPairEnvelopeLanes))
    stepVoices<VoicesInLanes>(bass, snare.voice, silentBass, m, count);
  else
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
