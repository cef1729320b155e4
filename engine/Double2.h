// Two doubles side by side, used just like a double: the type over which one formula serves one
// drum or both drums at once.
//
// Lanes are in reading order: Double2(a, b) holds a in its first lane and b in
// its second. Each operator is the IEEE double operation in each lane, so a
// formula written once as a template gives, lane by lane, exactly what it
// gives on plain doubles. SSE2 (part of every x86-64) carries the lanes in one
// register; elsewhere they are two plain doubles, with the same results.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// The one switch for the engine's SSE2 code: VIMBREL_SSE2_LANES is defined
// where it is used, and building with VIMBREL_PLAIN_LANES turns it off (the
// plain-lanes tests check that both give the same bits).
#if defined(__SSE2__) && !defined(VIMBREL_PLAIN_LANES)
#define VIMBREL_SSE2_LANES 1
#include <emmintrin.h>
#endif

// The result of comparing two Double2 lane by lane.
struct Mask2 {
#if defined(VIMBREL_SSE2_LANES)
  __m128d bits;  // all ones where true
  bool first() const { return (_mm_movemask_pd(bits) & 1) != 0; }
  bool second() const { return (_mm_movemask_pd(bits) & 2) != 0; }
  bool both() const { return _mm_movemask_pd(bits) == 3; }
#else
  bool lane[2];
  bool first() const { return lane[0]; }
  bool second() const { return lane[1]; }
  bool both() const { return lane[0] && lane[1]; }
#endif
};

struct Double2 {
#if defined(VIMBREL_SSE2_LANES)
  __m128d v;

  Double2() = default;
  explicit Double2(__m128d lanes) : v(lanes) {}
  explicit Double2(double both) : v(_mm_set1_pd(both)) {}
  Double2(double first, double second) : v(_mm_setr_pd(first, second)) {}
  double first() const { return _mm_cvtsd_f64(v); }
  double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
#else
  double lane[2];

  Double2() = default;
  explicit Double2(double both) : lane{both, both} {}
  Double2(double first, double second) : lane{first, second} {}
  double first() const { return lane[0]; }
  double second() const { return lane[1]; }
#endif
};

#if defined(VIMBREL_SSE2_LANES)
inline Double2 operator+(Double2 a, Double2 b) { return Double2(_mm_add_pd(a.v, b.v)); }
inline Double2 operator-(Double2 a, Double2 b) { return Double2(_mm_sub_pd(a.v, b.v)); }
inline Double2 operator*(Double2 a, Double2 b) { return Double2(_mm_mul_pd(a.v, b.v)); }
inline Double2 operator-(Double2 a) { return Double2(_mm_xor_pd(a.v, _mm_set1_pd(-0.0))); }
inline Double2 magnitude(Double2 a) { return Double2(_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)); }
inline Mask2 operator<(Double2 a, Double2 b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Mask2 operator==(Double2 a, Double2 b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
inline Mask2 operator!=(Double2 a, Double2 b) { return {_mm_cmpneq_pd(a.v, b.v)}; }

inline Mask2 operator|(Mask2 a, Mask2 b) { return {_mm_or_pd(a.bits, b.bits)}; }
// A mask true in neither lane.
inline Mask2 noLanes() { return {_mm_setzero_pd()}; }

// Lane by lane, mask ? a : b.
inline Double2 ifelse(Mask2 mask, Double2 a, Double2 b) {
  return Double2(_mm_or_pd(_mm_and_pd(mask.bits, a.v), _mm_andnot_pd(mask.bits, b.v)));
}
// The first lane of a, the second of b.
inline Double2 firstAndSecond(Double2 a, Double2 b) { return Double2(_mm_move_sd(b.v, a.v)); }
// Each lane rounded to single precision and back: double(float(x)).
inline Double2 roundToSingle(Double2 x) { return Double2(_mm_cvtps_pd(_mm_cvtpd_ps(x.v))); }
// x - x is 0 for a finite x and NaN for an infinity or a NaN.
inline Mask2 isFinite(Double2 x) { return {_mm_cmpord_pd(_mm_sub_pd(x.v, x.v), _mm_setzero_pd())}; }
// Two floats in a row, as doubles.
inline Double2 loadFloats(const float* p) {
  return Double2(
      _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))));
}
// Two doubles in a row.
inline Double2 loadDoubles(const double* p) { return Double2(_mm_loadu_pd(p)); }
// Stores doubles as singles, two in a row, noting whether any single stored was -0.
struct SinglesStore {
  __m128i negativeZeros = _mm_setzero_si128();

  void store(float* p, Double2 x) {
    const __m128 singles = _mm_cvtpd_ps(x.v);
    _mm_storel_pi(reinterpret_cast<__m64*>(p), singles);
    negativeZeros = _mm_or_si128(
        negativeZeros, _mm_cmpeq_epi32(_mm_castps_si128(singles), _mm_set1_epi32(INT32_MIN)));
  }
  bool storedNegativeZero() const { return _mm_movemask_epi8(negativeZeros) != 0; }
};
#else
inline Double2 operator+(Double2 a, Double2 b) {
  return {a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]};
}
inline Double2 operator-(Double2 a, Double2 b) {
  return {a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]};
}
inline Double2 operator*(Double2 a, Double2 b) {
  return {a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]};
}
inline Double2 operator-(Double2 a) { return {-a.lane[0], -a.lane[1]}; }
inline Double2 magnitude(Double2 a) { return {std::fabs(a.lane[0]), std::fabs(a.lane[1])}; }
inline Mask2 operator<(Double2 a, Double2 b) {
  return {{a.lane[0] < b.lane[0], a.lane[1] < b.lane[1]}};
}
inline Mask2 operator==(Double2 a, Double2 b) {
  return {{a.lane[0] == b.lane[0], a.lane[1] == b.lane[1]}};
}
inline Mask2 operator!=(Double2 a, Double2 b) {
  return {{a.lane[0] != b.lane[0], a.lane[1] != b.lane[1]}};
}
inline Mask2 operator|(Mask2 a, Mask2 b) {
  return {{a.lane[0] || b.lane[0], a.lane[1] || b.lane[1]}};
}
inline Mask2 noLanes() { return {{false, false}}; }

inline Double2 ifelse(Mask2 mask, Double2 a, Double2 b) {
  return {mask.lane[0] ? a.lane[0] : b.lane[0], mask.lane[1] ? a.lane[1] : b.lane[1]};
}
inline Double2 firstAndSecond(Double2 a, Double2 b) { return {a.lane[0], b.lane[1]}; }
// Each lane on its own: GCC 12's vectoriser turns two such roundings side by
// side into nothing at all, so the float is kept from it.
inline double roundLaneToSingle(double x) {
  float rounded = float(x);
  asm("" : "+m"(rounded));
  return double(rounded);
}
inline Double2 roundToSingle(Double2 x) {
  return {roundLaneToSingle(x.lane[0]), roundLaneToSingle(x.lane[1])};
}
inline Mask2 isFinite(Double2 x) { return {{std::isfinite(x.lane[0]), std::isfinite(x.lane[1])}}; }
inline Double2 loadFloats(const float* p) { return {double(p[0]), double(p[1])}; }
inline Double2 loadDoubles(const double* p) { return {p[0], p[1]}; }
struct SinglesStore {
  bool negativeZero = false;

  void store(float* p, Double2 x) {
    p[0] = float(x.lane[0]);
    p[1] = float(x.lane[1]);
    negativeZero |= std::bit_cast<std::uint32_t>(p[0]) == 0x80000000u ||
                    std::bit_cast<std::uint32_t>(p[1]) == 0x80000000u;
  }
  bool storedNegativeZero() const { return negativeZero; }
};
#endif

// The same operations on a plain double, so that a template over the number
// type reads the same for one lane and for two.
inline double ifelse(bool condition, double a, double b) { return condition ? a : b; }
inline double roundToSingle(double x) { return double(float(x)); }
inline bool isFinite(double x) { return std::isfinite(x); }
inline bool allTrue(bool condition) { return condition; }
inline bool allTrue(Mask2 mask) { return mask.both(); }
inline double magnitude(double x) { return std::fabs(x); }

// Bitwise operations on doubles, for working with signs alone: a ^ b, ~a & b, a & b.
#if defined(VIMBREL_SSE2_LANES)
// In the SSE registers the doubles live in, without a trip through the integer ones.
inline double xorBits(double a, double b) {
  return _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(a), _mm_set_sd(b)));
}
inline double andNotBits(double a, double b) {
  return _mm_cvtsd_f64(_mm_andnot_pd(_mm_set_sd(a), _mm_set_sd(b)));
}
inline double andBits(double a, double b) {
  return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(a), _mm_set_sd(b)));
}
#else
inline double xorBits(double a, double b) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^ std::bit_cast<std::uint64_t>(b));
}
inline double andNotBits(double a, double b) {
  return std::bit_cast<double>(~std::bit_cast<std::uint64_t>(a) & std::bit_cast<std::uint64_t>(b));
}
inline double andBits(double a, double b) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & std::bit_cast<std::uint64_t>(b));
}
#endif
