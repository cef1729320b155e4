// Both drums side by side: the oscillators' steps and the filters' inputs, then the filters in the
// two lanes of Double2.
#include "engine/DrumPair.h"

#include <cassert>

namespace {
// Both drums' oscillators side by side, stepped by the voices' own templates:
// the four envelopes {bass amp, snare amp, bass pitch, snare pitch} in one
// Float4, the two phases {bass, snare} in a Float2. Leaves both voices where
// the steps have brought them.
class VoicesInLanes {
 public:
  VoicesInLanes(DrumVoice& bass, DrumVoice& snare)
      : bass_(bass),
        snare_(snare),
        env_(bass.amp, snare.amp, bass.freqEnv, snare.freqEnv),
        attackRate_(bass.ampAttackRate, snare.ampAttackRate, bass.freqAttackRate,
                    snare.freqAttackRate),
        decayRate_(bass.ampDecayRate, snare.ampDecayRate, bass.freqDecayRate, snare.freqDecayRate),
        phase_(bass.phase, snare.phase),
        phaseInc_(double(bass.phaseInc), double(snare.phaseInc)) {}

  // advanceDrumOscillator() on both voices.
  void step() {
    advanceEnvelope(env_, attackRate_, decayRate_);
    phase_ = advancedPhase(phase_, env_.highHalf(), phaseInc_);
  }
  Float2 amps() const { return env_.lowHalf(); }
  Float2 phases() const { return phase_; }

  ~VoicesInLanes() {
    bass_.amp = env_[0];
    snare_.amp = env_[1];
    bass_.freqEnv = env_[2];
    snare_.freqEnv = env_[3];
    bass_.ampAttackRate = attackRate_[0];
    snare_.ampAttackRate = attackRate_[1];
    bass_.freqAttackRate = attackRate_[2];
    snare_.freqAttackRate = attackRate_[3];
    bass_.phase = phase_.first();
    snare_.phase = phase_.second();
  }

 private:
  DrumVoice& bass_;
  DrumVoice& snare_;
  Float4 env_, attackRate_, decayRate_;
  Float2 phase_;
  Double2 phaseInc_;
};

// The same with the voices' own steps, one voice after the other.
class VoicesOneByOne {
 public:
  VoicesOneByOne(DrumVoice& bass, DrumVoice& snare) : bass_(bass), snare_(snare) {}

  void step() {
    advanceDrumOscillator(bass_);
    advanceDrumOscillator(snare_);
  }
  Float2 amps() const { return {bass_.amp, snare_.amp}; }
  Float2 phases() const { return {bass_.phase, snare_.phase}; }

 private:
  DrumVoice& bass_;
  DrumVoice& snare_;
};

// Each drum's filter input at every sample, {bass, snare} in a row, and the
// snare's input before its rounding, whose zeros stop its filter.
struct FilterInputs {
  alignas(16) double u[2 * kDrumPairSamples + 2];
  double snareV[kDrumPairSamples + 1];
};

// The oscillators' steps and the filters' inputs, two samples at a time: both
// voices step twice, then each drum's waveforms and blend take its two samples
// side by side by the voices' own formulas. True when a snare input is a zero.
// afterInputs(i) runs once the inputs of samples i and i + 1 are stored.
template <typename Voices, bool kSilentBass, typename AfterInputs>
bool workOutInputs(const BassDrumLane& bass, const SnareDrumLane& snare, FilterInputs& in,
                   std::uint32_t count, const AfterInputs& afterInputs) {
  const auto bassWeights = bassDrumWeights<Double2>(bass.settings);
  const auto snareWeights = snareDrumWeights<Double2>(snare.settings);
  Mask2 zeros = noLanes();
  SineOfPhase sine = bass.sine;
  {
    Voices voices(bass.voice, snare.voice);
    for (std::uint32_t i = 0; i < count; i += 2) {
      // The last sample alone takes both lanes.
      const bool two = i + 1 < count;
      voices.step();
      const Float2 amps = voices.amps(), phases = voices.phases();
      if (two) voices.step();
      const Float2 nextAmps = voices.amps(), nextPhases = voices.phases();
      // {bass, bass next, snare, snare next}
      const Float4 a = interleave(amps, nextAmps), p = interleave(phases, nextPhases);
      const Double2 bassPhases = widen(p.lowHalf());
      const Double2 sines = sinesInRun<kSilentBass>(sine, bassPhases);
      const Double2 bassU = bassDrumFilterInput(sines, bassPhases, widen(a.lowHalf()), bassWeights);
      const Double2 noise = two ? loadDoubles(snare.noise + i) : Double2(snare.noise[i]);
      const Double2 snareV =
          snareDrumWaveforms(noise, widen(p.highHalf()), widen(a.highHalf()), snareWeights);
      zeros = zeros | (snareV == Double2(0.0));
      // The snare's filter input is rounded to single precision, the bass drum's is not.
      const Double2 snareU = roundToSingle(snareV);
      storeDoubles(in.u + 2 * i, firstLanes(bassU, snareU));
      storeDoubles(in.u + 2 * i + 2, secondLanes(bassU, snareU));
      storeDoubles(in.snareV + i, snareV);
      afterInputs(i);
    }
  }
  endBassDrumRun<kSilentBass>(sine, bass.voice.phase);
  bass.sine = sine;
  return zeros.any();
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

// Both filters over the inputs, from f. kSnareStops: some snare input is a
// zero, which leaves its filter as it was, the snare giving 0 there (as
// renderSnareDrum() does). kRestartIfNotFinite: see advanceLadder().
template <bool kSnareStops, bool kRestartIfNotFinite>
void runFilters(LadderState<Double2>& filters, const LadderTerms<Double2>& terms,
                const FilterInputs& in, const BassDrumLane& bass, const SnareDrumLane& snare,
                std::uint32_t count) {
  // A local, which no store to the outputs can touch.
  LadderState<Double2> f = filters;
  const double* u = in.u;
  for (std::uint32_t i = 0; i < count; ++i) {
    LadderState<Double2> next = f;
    advanceLadder<Double2, kRestartIfNotFinite>(next, loadDoubles(u + 2 * i), terms);
    if constexpr (kSnareStops) {
      const bool stops = in.snareV[i] == 0.0;
      f = stops ? firstAndSecond(next, f) : next;
      bass.out[i] = f.out4.first();
      snare.out[i] = stops ? 0.0 : f.out4.second();
    } else {
      f = next;
      bass.out[i] = f.out4.first();
      snare.out[i] = f.out4.second();
    }
  }
  filters = f;
}
}  // namespace

namespace {
// The inputs and, beside them, both filters unchecked for a runaway and
// without the snare's stops, two samples behind: the filters' chain leaves
// the CPU idle most of each sample, and the steps and the sine, which do not
// depend on it, fill that time. True when the run needs neither (no snare
// input is a zero and both filters end finite); otherwise the inputs are all
// in place, and the filters must run again from where they started.
// The noise voice's samples, when noise.draws is set, are worked out beside them too.
template <typename Voices, bool kSilentBass, bool kNoise>
bool inputsBesideFilters(const BassDrumLane& bass, const SnareDrumLane& snare, FilterInputs& in,
                         LadderState<Double2>& filters, const LadderTerms<Double2>& terms,
                         std::uint32_t count, NoiseVoice& noiseVoice, const NoiseBeside& noise) {
  LadderState<Double2> f = filters;
  NoiseVoice n = noiseVoice;
  const auto filter = [&](std::uint32_t i) {
    advanceLadder<Double2, false>(f, loadDoubles(in.u + 2 * i), terms);
    bass.out[i] = f.out4.first();
    snare.out[i] = f.out4.second();
  };
  const bool snareStops =
      workOutInputs<Voices, kSilentBass>(bass, snare, in, count, [&](std::uint32_t i) {
        // The pair of samples before this one.
        if (i != 0) {
          filter(i - 2);
          filter(i - 1);
        }
        if constexpr (kNoise) {
          noise.out[i] = renderNoise(n, noise.draws[i]);
          if (i + 1 < count) noise.out[i + 1] = renderNoise(n, noise.draws[i + 1]);
        }
      });
  for (std::uint32_t i = (count - 1) & ~1u; i < count; ++i) filter(i);
  noiseVoice = n;
  if (snareStops || !allTrue(isFinite(f.out4))) return false;
  filters = f;
  return true;
}

template <bool kSilentBass, bool kNoise>
bool inputsBesideFilters(const BassDrumLane& bass, const SnareDrumLane& snare, FilterInputs& in,
                         LadderState<Double2>& filters, const LadderTerms<Double2>& terms,
                         std::uint32_t count, bool lanes, NoiseVoice& noiseVoice,
                         const NoiseBeside& noise) {
  return lanes ? inputsBesideFilters<VoicesInLanes, kSilentBass, kNoise>(
                     bass, snare, in, filters, terms, count, noiseVoice, noise)
               : inputsBesideFilters<VoicesOneByOne, kSilentBass, kNoise>(
                     bass, snare, in, filters, terms, count, noiseVoice, noise);
}

template <bool kSilentBass>
bool inputsBesideFilters(const BassDrumLane& bass, const SnareDrumLane& snare, FilterInputs& in,
                         LadderState<Double2>& filters, const LadderTerms<Double2>& terms,
                         std::uint32_t count, bool lanes, NoiseVoice* noiseVoice,
                         const NoiseBeside& noise) {
  NoiseVoice none{};
  return noise.draws ? inputsBesideFilters<kSilentBass, true>(bass, snare, in, filters, terms,
                                                              count, lanes, *noiseVoice, noise)
                     : inputsBesideFilters<kSilentBass, false>(bass, snare, in, filters, terms,
                                                               count, lanes, none, noise);
}

template <bool kSilentBass>
bool workOutInputs(const BassDrumLane& bass, const SnareDrumLane& snare, FilterInputs& in,
                   std::uint32_t count, bool lanes) {
  const auto nothing = [](std::uint32_t) {};
  return lanes ? workOutInputs<VoicesInLanes, kSilentBass>(bass, snare, in, count, nothing)
               : workOutInputs<VoicesOneByOne, kSilentBass>(bass, snare, in, count, nothing);
}
}  // namespace

void renderDrumPair(const BassDrumLane& bass, const SnareDrumLane& snare, std::uint32_t count,
                    FastForms fast, NoiseVoice* noiseVoice, NoiseBeside noise) {
  assert(count <= kDrumPairSamples && "block longer than the drums' buffers");
  FilterInputs in;
  const bool lanes = fast.on(kPairEnvelopeLanes);
  const LadderTerms<Double2> terms =
      ladderCoefficients(bass.settings.filter, snare.settings.filter);
  LadderState<Double2> filters = bothFilters(bass.voice.filter, snare.voice.filter);
  const auto done = [&] {
    bass.voice.filter = firstFilter(filters);
    snare.voice.filter = secondFilter(filters);
  };
  const bool beside = fast.on(kFiltersBesideInputs) && fast.on(kUncheckedFilterRuns);
  if (beside && (bass.silent ? inputsBesideFilters<true>(bass, snare, in, filters, terms, count,
                                                         lanes, noiseVoice, noise)
                             : inputsBesideFilters<false>(bass, snare, in, filters, terms, count,
                                                          lanes, noiseVoice, noise)))
    return done();

  // The inputs first, unless they are already in place, then the filters.
  bool snareStops = false;
  if (beside) {
    for (std::uint32_t i = 0; i < count; ++i) snareStops |= in.snareV[i] == 0.0;
  } else {
    snareStops = bass.silent ? workOutInputs<true>(bass, snare, in, count, lanes)
                             : workOutInputs<false>(bass, snare, in, count, lanes);
    if (noise.draws) renderNoiseRun(*noiseVoice, noise, 0, count);
  }
  runUncheckedFirst(
      fast.on(kUncheckedFilterRuns), filters, filters.out4, [&]<bool kRestartIfNotFinite>() {
        if (snareStops)
          runFilters<true, kRestartIfNotFinite>(filters, terms, in, bass, snare, count);
        else
          runFilters<false, kRestartIfNotFinite>(filters, terms, in, bass, snare, count);
      });
  done();
}
