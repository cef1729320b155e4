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

// sin(k/128) and cos(k/128), each as the nearest double hi and the nearest
// double to what remains.
struct SineTableEntry {
  double sinHi, sinLo, cosHi, cosLo;
};
constexpr int kSineTableSteps = 128;  // entries per unit of the argument
constexpr int kSineTableSize = 202;   // k = 0 .. 201, past pi/2 x 128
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
  T sinHi, sinLo, cosHi, cosLo;
};
inline Entries<double> entriesOf(double shifted) {
  const SineTableEntry& e = entryAt(shifted);
  return {e.sinHi, e.sinLo, e.cosHi, e.cosLo};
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

// The fast form of sinOfPhase() for |p| <= 1; notSure is true in a lane whose
// result might not be the nearest double (or whose phase lies outside -1..1).
template <typename T>
inline T fastSine(T p, decltype(T() != T())& notSure) {
  const T outside = T(0.0);
  T ap = magnitude(p);
  const auto beyond = notAtMost(ap, T(1.0));
  ap = ifelse(beyond, outside, ap);
  // r = rHi + rLo: |p| pi_f, or pi - |p| pi_f.
  const auto near = ap < T(0.5);
  const T upper = (T(1.0) - ap) * T(kPiF);
  const T sum = upper + T(kPiMinusPiFHi);
  const T back = sum - upper;
  const T rest = (upper - (sum - back)) + (T(kPiMinusPiFHi) - back);
  // Brought back to under half an ulp of the sum, which pi's low part alone is not near +-1.
  const T restWithLo = rest + T(kPiMinusPiFLo);
  const T farSum = sum + restWithLo;
  const T rHi = ifelse(near, ap * T(kPiF), farSum);
  const T rLo = ifelse(near, T(0.0), restWithLo - (farSum - sum));
  // r = k/128 + b, b = bHi + rLo.
  const T shifted = rHi * T(double(kSineTableSteps)) + T(kRoundingShift);
  const T k = shifted - T(kRoundingShift);
  const T b = rHi - k * T(1.0 / kSineTableSteps);
  const Entries<T> e = entriesOf(shifted);
  const T b2 = b * b;
  const T sinPart = b * b2 * (T(kS3) + b2 * (T(kS5) + b2 * T(kS7)));
  const T cosPart = b2 * (T(kC2) + b2 * (T(kC4) + b2 * T(kC6)));
  // C hi x b exactly, as product + productError.
  T cHigh, cLow, bHigh, bLow;
  split(e.cosHi, cHigh, cLow);
  split(b, bHigh, bLow);
  const T product = e.cosHi * b;
  const T productError =
      (((cHigh * bHigh - product) + cHigh * bLow) + cLow * bHigh) + cLow * bLow;
  // S hi + C hi b exactly, S hi being 0 or the larger.
  const T hi = e.sinHi + product;
  const T lo = (product - (hi - e.sinHi)) +
               (((((e.sinLo + productError) + e.cosLo * b) + (e.cosHi - e.sinHi * b) * rLo) +
                 e.cosHi * sinPart) +
                e.sinHi * cosPart);
  const T result = hi + lo;
  const T margin = magnitude(hi) * T(kErrorBound);
  notSure = (hi + (lo + margin) != result) | (hi + (lo - margin) != result) | beyond;
  return timesSignOf(result, p);
}
}  // namespace phase_sine

// sin(p x pi_f) in double-double arithmetic throughout, for any double p (outside -1..1, the C
// library's sin): the slower form, for the phases the fast one is not sure of.
double accurateSineOfPhase(double p);

// sin(double(phase) x double(3.1415927f)), rounded to the nearest double, for
// p = double(phase), lane by lane.
inline double sineOfPhase(double p) {
  bool notSure;
  const double fast = phase_sine::fastSine(p, notSure);
  if (notSure) [[unlikely]]
    return accurateSineOfPhase(p);
  return fast;
}
inline Double2 sineOfPhase(Double2 p) {
  Mask2 notSure;
  const Double2 fast = phase_sine::fastSine(p, notSure);
  if (notSure.any()) [[unlikely]]
    return Double2(notSure.first() ? accurateSineOfPhase(p.first()) : fast.first(),
                   notSure.second() ? accurateSineOfPhase(p.second()) : fast.second());
  return fast;
}
