// The bass drum's sine in double-double arithmetic, for the phases whose fast form might round
// the other way.
#include "engine/PhaseSine.h"

#include <cmath>
#include <initializer_list>

namespace {
// A number as the unevaluated sum hi + lo, |lo| at most half an ulp of hi.
struct DoubleDouble {
  double hi, lo;
};

DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double back = s - a;
  return {s, (a - (s - back)) + (b - back)};
}

// |a| >= |b| or a = 0.
DoubleDouble fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a x b exactly, by Dekker's splitting (no fused multiply-add).
DoubleDouble twoProduct(double a, double b) {
  double aHigh, aLow, bHigh, bLow;
  phase_sine::split(a, aHigh, aLow);
  phase_sine::split(b, bHigh, bLow);
  const double p = a * b;
  return {p, (((aHigh * bHigh - p) + aHigh * bLow) + aLow * bHigh) + aLow * bLow};
}

DoubleDouble operator+(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = twoSum(a.hi, b.hi);
  const DoubleDouble t = twoSum(a.lo, b.lo);
  s = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(s.hi, s.lo + t.lo);
}

DoubleDouble operator*(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble p = twoProduct(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DoubleDouble operator/(DoubleDouble a, double d) {
  const double q = a.hi / d;
  const DoubleDouble p = twoProduct(q, d);
  return fastTwoSum(q, (((a.hi - p.hi) - p.lo) + a.lo) / d);
}

DoubleDouble negated(DoubleDouble a) { return {-a.hi, -a.lo}; }
}  // namespace

double accurateSineOfPhase(double p) {
  using namespace phase_sine;
  const double ap = std::fabs(p);
  if (!(ap <= 1.0)) return std::sin(p * kPiF);
  const DoubleDouble r = ap < 0.5 ? DoubleDouble{ap * kPiF, 0.0}
                                  : twoSum((1.0 - ap) * kPiF, kPiMinusPiFHi) +
                                        DoubleDouble{kPiMinusPiFLo, 0.0};
  const double shifted = r.hi * double(kSineTableSteps) + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const DoubleDouble b = fastTwoSum(r.hi - k / kSineTableSteps, r.lo);
  const DoubleDouble b2 = b * b;
  // sin b = b (1 - b^2/(2 x 3) (1 - b^2/(4 x 5) (...))), cos b = 1 - b^2/(1 x 2) (1 - ...),
  // to the b^13 and b^12 terms, far below 2^-100 of either for |b| <= 1/256.
  const DoubleDouble one{1.0, 0.0};
  DoubleDouble sinB = one, cosB = one;
  for (double d : {156.0, 110.0, 72.0, 42.0, 20.0, 6.0}) sinB = one + negated(b2 * sinB / d);
  for (double d : {132.0, 90.0, 56.0, 30.0, 12.0, 2.0}) cosB = one + negated(b2 * cosB / d);
  sinB = b * sinB;
  const SineTableEntry& e = entryAt(shifted);
  const DoubleDouble s =
      DoubleDouble{e.sinHi, e.sinLo} * cosB + (fastTwoSum(e.cosHigh, e.cosRest) + DoubleDouble{e.cosTail, 0.0}) * sinB;
  const double result = s.hi + s.lo;
  return std::signbit(p) ? -result : result;
}

double sineOfPhaseOutOfLine(double p) { return sineOfPhase(p); }
