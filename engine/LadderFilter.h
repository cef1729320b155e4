// Four-pole resonant low-pass ladder filter, one sample per call, written once for one filter and
// for two side by side.
//
// Per-sample code: no allocation, no locks, no library calls on the normal path.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/EngineState.h"
#include "engine/Lanes.h"

// The filter's coefficients for one cutoff, resonance and blend, over a number
// type like LadderState. They depend on nothing else, so a block works them
// out once per step instead of once per sample; each is the very double the
// per-sample formula would form.
template <typename T>
struct LadderTerms {
  T feedback;    // fb = (1 - 0.15 f^2) x 4 x resonance
  T inputScale;  // f^2 x f^2 x 0.35013
  T g;           // 1 - f
};
using LadderCoefficients = LadderTerms<double>;

inline LadderCoefficients ladderCoefficients(const DrumParams& params, float blend) {
  const double f = ((double(params.cutoff[1]) - double(params.cutoff[0])) * double(blend) +
                    double(params.cutoff[0])) *
                   1.16;
  const double f2 = f * f;
  const double fb = (1.0 - 0.15 * f2) * (double(params.resonance) * 4.0);
  return {fb, f2 * f2 * 0.35013, 1.0 - f};
}

// Two filters' coefficients, one in each lane.
inline LadderTerms<Double2> ladderCoefficients(const LadderCoefficients& first,
                                               const LadderCoefficients& second) {
  return {Double2(first.feedback, second.feedback), Double2(first.inputScale, second.inputScale),
          Double2(first.g, second.g)};
}

// One stage: its previous output and input, and the new output of the stage
// before it (or the scaled input, for the first), summed in this order. The
// first sum depends on the previous sample alone.
template <typename T>
inline T ladderStageTerm(T g, T previousOutput, T previousInput) {
  return g * previousOutput + T(0.3) * previousInput;
}

template <typename T>
inline T ladderStage(T g, T previousOutput, T previousInput, T input) {
  return ladderStageTerm(g, previousOutput, previousInput) + input;
}

// The scaled input x, rounded to single precision, for input u.
template <typename T>
inline T ladderInput(T u, T out4, const LadderTerms<T>& c) {
  return roundToSingle((u - c.feedback * out4) * c.inputScale);
}

// One sample of input u through the filter: every value is a double except
// the scaled input x, which is rounded to single precision. A filter that a
// loaded file's odd resonance or cutoff drives into infinities or NaNs is
// cleared (lane by lane) rather than left silent for good; finite ones are untouched.
template <typename T, bool kRestartIfNotFinite = true>
inline void advanceLadderStages(LadderState<T>& f, T x, T g) {
  f.out1 = ladderStage(g, f.out1, f.in1, x);
  f.in1 = x;
  f.out2 = ladderStage(g, f.out2, f.in2, f.out1);
  f.in2 = f.out1;
  f.out3 = ladderStage(g, f.out3, f.in3, f.out2);
  f.in3 = f.out2;
  f.out4 = ladderStage(g, f.out4, f.in4, f.out3);
  f.in4 = f.out3;
  if constexpr (!kRestartIfNotFinite) return;
  const auto finite = isFinite(f.out4);
  if (!allTrue(finite)) [[unlikely]] {
    const auto keep = [finite](T value) { return ifelse(finite, value, T(0.0)); };
    f = {keep(f.in1),  keep(f.in2),  keep(f.in3),  keep(f.in4),
         keep(f.out1), keep(f.out2), keep(f.out3), keep(f.out4)};
  }
}

template <typename T, bool kRestartIfNotFinite = true>
inline void advanceLadder(LadderState<T>& f, T u, const LadderTerms<T>& c) {
  advanceLadderStages<T, kRestartIfNotFinite>(f, ladderInput(u, f.out4, c), c.g);
}

// A run may leave the restart out and check its end instead: a non-finite
// out4 stays so (g x out4 is one), so a finite one at the end means no sample
// needed it. runUncheckedFirst() runs run<false>() so, and only when out4 ends
// not finite puts state back and runs run<true>(); unchecked false runs run<true>() alone.
template <typename State, typename T, typename Run>
inline void runUncheckedFirst(bool unchecked, State& state, const T& out4, const Run& run) {
  if (unchecked) {
    const State start = state;
    run.template operator()<false>();
    if (allTrue(isFinite(out4))) [[likely]]
      return;
    state = start;
  }
  run.template operator()<true>();
}

// The scaled input of a filter without feedback (fb = +-0) whose out4 is
// finite, for a zero u, with a finite input scale s: fb x out4 is a zero
// whose sign is the two signs' exclusive or, u less that zero is -0 only when
// u is -0 and the zero is +0, and that times s and rounded is a zero whose
// sign is turned by s's. Worked out on the sign bits alone, the input waits
// for out4 only as long as three bitwise operations take.
inline double scaledZeroInput(double u, double out4, const LadderCoefficients& c) {
  return bitsAnd(bitsXor(bitsAndNot(u, bitsXor(c.feedback, out4)), c.inputScale), -0.0);
}

// advanceLadder() for a filter without feedback (fb = +-0) whose out4 is
// finite, as it then stays, and whose input scale is finite: u - fb x out4 is
// u itself, but for a zero u whose sign the subtraction may turn, so the input
// need not wait for the last sample's output, and the four stages' chains
// overlap.
//
// Unchecked (kRestartIfNotFinite false), a filter that runs away may leave
// out4 not finite for the rest of the run, and the zero input's sign is then
// not advanceLadder()'s; but such a run ends with out4 not finite, and is done
// again checked (see runUncheckedFirst()), where every sample starts from a finite out4.
template <bool kRestartIfNotFinite = true>
inline void advanceLadderWithoutFeedback(LadderFilter& f, double u, const LadderCoefficients& c) {
  const double x = u == 0.0 ? scaledZeroInput(u, f.out4, c) : roundToSingle(u * c.inputScale);
  advanceLadderStages<double, kRestartIfNotFinite>(f, x, c.g);
}

// True when advanceLadderWithoutFeedback() may stand for advanceLadder().
inline bool ladderWithoutFeedback(const LadderFilter& f, const LadderCoefficients& c) {
  return c.feedback == 0.0 && std::isfinite(f.out4) && std::isfinite(c.inputScale);
}

// True when a zero input leaves the filter holding zeros alone, and
// ZeroLadder may stand for advanceLadder(): every value a zero, and
// the coefficients finite (a zero times an infinity would be a NaN).
inline bool ladderHoldsZeros(const LadderFilter& f, const LadderCoefficients& c) {
  return f.in1 == 0.0 && f.in2 == 0.0 && f.in3 == 0.0 && f.in4 == 0.0 && f.out1 == 0.0 &&
         f.out2 == 0.0 && f.out3 == 0.0 && f.out4 == 0.0 && std::isfinite(c.feedback) &&
         std::isfinite(c.inputScale) && std::isfinite(c.g);
}

// advanceLadder() for zero inputs into a filter holding zeros alone (see
// ladderHoldsZeros()), a silent drum rung down: every product is a zero whose sign is its factors'
// exclusive or (0.3 has none), every sum a zero that is -0 only when all its
// terms are, and the scaled input the zero scaledZeroInput() gives whatever
// the feedback (a finite one times a zero is a zero). Worked out on the sign
// bits alone, a sample waits on the last one as long as a few bitwise
// operations take instead of four additions. Kept as bits in integers for a
// run, so that no sample waits on moves between registers of the two kinds.
struct ZeroLadder {
  std::uint64_t in1, in2, in3, in4, out1, out2, out3, out4;
  std::uint64_t feedback, inputScale, g;

  ZeroLadder(const LadderFilter& f, const LadderCoefficients& c)
      : in1(bits(f.in1)), in2(bits(f.in2)), in3(bits(f.in3)), in4(bits(f.in4)),
        out1(bits(f.out1)), out2(bits(f.out2)), out3(bits(f.out3)), out4(bits(f.out4)),
        feedback(bits(c.feedback)), inputScale(bits(c.inputScale)), g(bits(c.g)) {}

  void storeTo(LadderFilter& f) const {
    f = {value(in1), value(in2), value(in3), value(in4),
         value(out1), value(out2), value(out3), value(out4)};
  }

  // One sample of the zero input u; the new out4.
  double advance(double u) {
    constexpr std::uint64_t kSign = std::uint64_t(1) << 63;
    const std::uint64_t x = ((bits(u) & ~(feedback ^ out4)) ^ inputScale) & kSign;
    const auto stage = [this](std::uint64_t previousOutput, std::uint64_t previousInput,
                              std::uint64_t input) {
      return (g ^ previousOutput) & previousInput & input;
    };
    out1 = stage(out1, in1, x);
    in1 = x;
    out2 = stage(out2, in2, out1);
    in2 = out1;
    out3 = stage(out3, in3, out2);
    in3 = out2;
    out4 = stage(out4, in4, out3);
    in4 = out3;
    return value(out4);
  }

  static std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
  static double value(std::uint64_t b) { return std::bit_cast<double>(b); }
};

// advanceLadder() in the form a run takes: without feedback where it may (kWithoutFeedback).
template <bool kWithoutFeedback, bool kRestartIfNotFinite>
inline void advanceLadderInRun(LadderFilter& f, double u, const LadderCoefficients& c) {
  if constexpr (kWithoutFeedback)
    advanceLadderWithoutFeedback<kRestartIfNotFinite>(f, u, c);
  else
    advanceLadder<double, kRestartIfNotFinite>(f, u, c);
}

// Runs one sample of input u through the filter and returns the new out4.
inline double runLadderFilter(LadderFilter& filter, double u, const LadderCoefficients& c) {
  advanceLadder(filter, u, c);
  return filter.out4;
}

// The same, with the cutoff and resonance of `params` morphed by blend.
inline double runLadderFilter(LadderFilter& filter, double u, const DrumParams& params,
                              float blend) {
  return runLadderFilter(filter, u, ladderCoefficients(params, blend));
}
