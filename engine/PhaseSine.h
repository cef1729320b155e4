// The bass drum's sine, sin(p x pi) for its float phase p, the engine's own: the double nearest
// the true sine of the double p x double(3.1415927f), on every CPU and C library, written once
// for one phase and for two side by side.
//
// The C library's sin picks its code by the CPU's features and rounds a few
// arguments the other way on some of them; a one-ulp difference can reach the
// 16-bit output, and two machines would then play different samples. So the
// engine rounds its sine correctly instead, in plain IEEE double arithmetic in
// a fixed order (no fused multiply-adds), which every CPU computes alike.
//
// How: the product x = p x pi_f of two floats is exact in a double. For
// |p| <= 1/2 the sine is taken at x itself; above, at pi - x, as pi_f (1 - |p|)
// plus pi - pi_f in two doubles, so that the small sines near p = +-1 keep
// their precision. Either argument r is split as k/128 + b, |b| <= 1/256, and
// sin(k/128 + b) = S + C b + C (sin b - b) + S (cos b - 1), S and C the sine and
// cosine of k/128 in two doubles each from a table worked out with MPFR; the
// leading terms are summed exactly, the small ones in doubles. That leaves an
// error under 2^-66 of the result, so the sum rounds to the nearest double
// unless the true sine lies within that bound of a halfway point between two
// doubles: a test shows when it might, about one phase in 6 000, and those
// phases take accurateSineOfPhase(), in double-double arithmetic throughout,
// whose error is under 2^-100. A tool of the tests (phase_sine_check) holds
// the result against MPFR at every float phase from -1 to 1.
//
// Phases outside -1..1 arise only from values no control produces (a negative
// pitch); they take the C library's sin.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/Lanes.h"

// sin(k/128) as the nearest double and the nearest double to what remains;
// cos(k/128) as the nearest number of 26 bits, the nearest double to what
// remains, and the nearest to what remains of that (for the slower form).
struct SineTableEntry {
  double sinHi, sinLo, cosHigh, cosRest, cosTail;
};
constexpr int kSineTableSteps = 128;  // entries per unit of the argument
constexpr int kSineTableSize = 403;   // k = 0 .. 402, to pi_f x 128
extern const SineTableEntry kSineTable[kSineTableSize];

namespace phase_sine {
constexpr double kPiF = double(3.1415927f);
// pi - pi_f as two doubles: the first exact, the second the rest of pi's double.
constexpr double kPiMinusPiFHi = 3.141592653589793 - kPiF;
constexpr double kPiMinusPiFLo = 0x1.1a62633145c07p-53;
// A double whose last bits, added to a value under 2^31, hold that value rounded to a whole number.
constexpr double kRoundingShift = 0x1.8p52;
constexpr double kSplitter = 134217729.0;  // 2^27 + 1, for Dekker's exact product
constexpr double kErrorBound = 0x1p-66;    // of the fast form, relative to its result

// sin b - b = b^3 (s3 + b^2 (s5 + b^2 s7)), cos b - 1 = b^2 (c2 + b^2 (c4 + b^2 c6)) for |b| <= 1/256.
constexpr double kS3 = -1.0 / 6.0, kS5 = 1.0 / 120.0, kS7 = -1.0 / 5040.0;
constexpr double kC2 = -0.5, kC4 = 1.0 / 24.0, kC6 = -1.0 / 720.0;

inline const SineTableEntry& entryAt(double shifted) {
  return kSineTable[std::uint32_t(std::bit_cast<std::uint64_t>(shifted))];
}

// The table's entries for both lanes, each of S hi, S lo, C hi, C lo in one Double2.
template <typename T>
struct Entries {
  T sinHi, sinLo, cosHigh, cosRest;
};
inline Entries<double> entriesOf(double shifted) {
  const SineTableEntry& e = entryAt(shifted);
  return {e.sinHi, e.sinLo, e.cosHigh, e.cosRest};
}
inline Entries<Double2> entriesOf(Double2 shifted) {
  const double* a = &entryAt(shifted.first()).sinHi;
  const double* b = &entryAt(shifted.second()).sinHi;
  const Double2 sinA = loadDoubles(a), sinB = loadDoubles(b);
  const Double2 cosA = loadDoubles(a + 2), cosB = loadDoubles(b + 2);
  return {firstLanes(sinA, sinB), secondLanes(sinA, sinB), firstLanes(cosA, cosB),
          secondLanes(cosA, cosB)};
}

// The high 26 bits of x, and what remains, exactly.
template <typename T>
inline void split(T x, T& high, T& low) {
  const T t = x * T(kSplitter);
  high = t - (t - x);
  low = x - high;
}

// The fast form of sineOfPhase() for |p| <= 1; notSure is true in a lane whose
// result might not be the nearest double (or whose phase lies outside -1..1),
// its error taken to be at most errorBound of the result (a test takes a wider one).
template <typename T>
[[gnu::always_inline]] inline T fastSine(T p, decltype(T() != T())& notSure,
                                         double errorBound = kErrorBound) {
  // x = k/128 + b, both exact, k held to the table (it leaves it only for a phase outside -1..1).
  const T x = magnitude(p) * T(kPiF);
  const T scaled = x * T(double(kSineTableSteps));
  const T shifted =
      greaterOf(lesserOf(scaled, T(double(kSineTableSize - 1))), T(0.0)) + T(kRoundingShift);
  const T b = x - (shifted - T(kRoundingShift)) * T(1.0 / kSineTableSteps);
  const Entries<T> e = entriesOf(shifted);
  // C b exactly, C's high part having 26 bits and b's 27.
  T bHigh, bLow;
  split(b, bHigh, bLow);
  const T product = e.cosHigh * bHigh;
  const T cosine = e.cosHigh + e.cosRest;
  // C (sin b - b) + S (cos b - 1).
  const T b2 = b * b;
  const T small = ((cosine * b) * (T(kS3) + b2 * (T(kS5) + b2 * T(kS7))) +
                   e.sinHi * (T(kC2) + b2 * (T(kC4) + b2 * T(kC6)))) *
                  b2;
  // S hi + C b exactly (near pi, C b may be the larger).
  const T hi = e.sinHi + product;
  const T back = hi - e.sinHi;
  const T lo = ((e.sinHi - (hi - back)) + (product - back)) +
               (((e.sinLo + e.cosHigh * bLow) + e.cosRest * b) + small);
  // The sine lies within the margin of hi + lo, the error being of the terms
  // rather than of the result where S + C b cancels near pi: where both ends
  // round alike, so does the sine.
  const T margin = (magnitude(hi) + e.sinHi) * T(errorBound);
  const T up = hi + (lo + margin);
  notSure = (up != hi + (lo - margin)) | notAtMost(magnitude(p), T(1.0));
  return timesSignOf(up, p);
}
}  // namespace phase_sine

// sin(p x pi_f) in double-double arithmetic throughout, for any double p (outside -1..1, the C
// library's sin): the slower form, for the phases the fast one is not sure of.
double accurateSineOfPhase(double p);

// sin(double(phase) x double(3.1415927f)), rounded to the nearest double, for
// p = double(phase), lane by lane: inline in the runs, so that its steps interleave with theirs.
inline double sineOfPhase(double p) {
  bool notSure;
  const double fast = phase_sine::fastSine(p, notSure);
  if (notSure) [[unlikely]]
    return accurateSineOfPhase(p);
  return fast;
}
[[gnu::always_inline]] inline Double2 sineOfPhase(Double2 p) {
  Mask2 notSure;
  const Double2 fast = phase_sine::fastSine(p, notSure);
  if (notSure.any()) [[unlikely]]
    return Double2(notSure.first() ? accurateSineOfPhase(p.first()) : fast.first(),
                   notSure.second() ? accurateSineOfPhase(p.second()) : fast.second());
  return fast;
}

// sineOfPhase() as a call, for one sample at a time where a cache mostly serves.
double sineOfPhaseOutOfLine(double p);
