// Numbers side by side, used just like the plain number: the types over which one formula serves
// one voice, two voices, or several samples at once.
//
// Lanes are in reading order: Double2(a, b) holds a in its first lane and b in
// its second. Each operation is the IEEE operation of the plain type in each
// lane, so a formula written once as a template gives, lane by lane, exactly
// what it gives on plain numbers. SSE2 (part of every x86-64) carries the lanes
// in one register; elsewhere they are plain arrays, with the same results.
// This header is the only place that names the SSE2 instructions.
//
//   Double2  two doubles     Float2  two floats     Mask2  a comparison of either
//   Double4  four doubles    Float4  four floats    Mask4  a comparison of either
//   UInt4    four 32-bit unsigned integers, modulo 2^32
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

#if defined(VIMBREL_SSE2_LANES)

struct Mask2 {
  __m128d bits;  // all ones where true
  bool first() const { return (_mm_movemask_pd(bits) & 1) != 0; }
  bool second() const { return (_mm_movemask_pd(bits) & 2) != 0; }
  bool both() const { return _mm_movemask_pd(bits) == 3; }
  bool any() const { return _mm_movemask_pd(bits) != 0; }
};

struct Mask4 {
  __m128 bits;
  bool all() const { return _mm_movemask_ps(bits) == 0xF; }
};

struct Double2 {
  __m128d v;

  Double2() = default;
  explicit Double2(__m128d lanes) : v(lanes) {}
  explicit Double2(double both) : v(_mm_set1_pd(both)) {}
  Double2(double first, double second) : v(_mm_setr_pd(first, second)) {}
  double first() const { return _mm_cvtsd_f64(v); }
  double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

// Two floats, in the low half of a register (the high half is not used).
struct Float2 {
  __m128 v;

  Float2() = default;
  explicit Float2(__m128 lanes) : v(lanes) {}
  Float2(float first, float second) : v(_mm_setr_ps(first, second, 0.0f, 0.0f)) {}
  float first() const { return _mm_cvtss_f32(v); }
  float second() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
};

struct Float4 {
  __m128 v;

  Float4() = default;
  explicit Float4(__m128 lanes) : v(lanes) {}
  explicit Float4(float all) : v(_mm_set1_ps(all)) {}
  Float4(float a, float b, float c, float d) : v(_mm_setr_ps(a, b, c, d)) {}
  float operator[](int lane) const {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[lane];
  }
  Float2 lowHalf() const { return Float2(v); }
  Float2 highHalf() const { return Float2(_mm_movehl_ps(v, v)); }
};

struct UInt4 {
  __m128i v;

  UInt4() = default;
  explicit UInt4(__m128i lanes) : v(lanes) {}
  explicit UInt4(std::uint32_t all) : v(_mm_set1_epi32(int(all))) {}
};

inline Double2 operator+(Double2 a, Double2 b) { return Double2(_mm_add_pd(a.v, b.v)); }
inline Double2 operator-(Double2 a, Double2 b) { return Double2(_mm_sub_pd(a.v, b.v)); }
inline Double2 operator*(Double2 a, Double2 b) { return Double2(_mm_mul_pd(a.v, b.v)); }
inline Double2 operator-(Double2 a) { return Double2(_mm_xor_pd(a.v, _mm_set1_pd(-0.0))); }
inline Double2 magnitude(Double2 a) { return Double2(_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)); }
// x with its sign turned where s has its sign bit set.
inline Double2 timesSignOf(Double2 x, Double2 s) {
  return Double2(_mm_xor_pd(x.v, _mm_and_pd(s.v, _mm_set1_pd(-0.0))));
}
inline Mask2 operator<(Double2 a, Double2 b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Mask2 operator>(Double2 a, Double2 b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline Mask2 operator==(Double2 a, Double2 b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
inline Mask2 operator!=(Double2 a, Double2 b) { return {_mm_cmpneq_pd(a.v, b.v)}; }
// !(a <= b): true where a is above b or either is a NaN.
inline Mask2 notAtMost(Double2 a, Double2 b) { return {_mm_cmpnle_pd(a.v, b.v)}; }

inline Mask2 operator|(Mask2 a, Mask2 b) { return {_mm_or_pd(a.bits, b.bits)}; }
// Whether both lanes of a and b have the same bits.
inline bool sameBits(Double2 a, Double2 b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_castpd_si128(a.v), _mm_castpd_si128(b.v))) == 0xFFFF;
}
// A mask true in neither lane.
inline Mask2 noLanes() { return {_mm_setzero_pd()}; }

// Lane by lane, mask ? a : b, and mask ? +0 : x.
inline Double2 ifelse(Mask2 mask, Double2 a, Double2 b) {
  return Double2(_mm_or_pd(_mm_and_pd(mask.bits, a.v), _mm_andnot_pd(mask.bits, b.v)));
}
inline Double2 zeroWhere(Mask2 mask, Double2 x) { return Double2(_mm_andnot_pd(mask.bits, x.v)); }
// a < b ? a : b and a > b ? a : b, so that a NaN a gives b.
inline Double2 lesserOf(Double2 a, Double2 b) { return Double2(_mm_min_pd(a.v, b.v)); }
inline Double2 greaterOf(Double2 a, Double2 b) { return Double2(_mm_max_pd(a.v, b.v)); }
// The first lane of a, the second of b.
inline Double2 firstAndSecond(Double2 a, Double2 b) { return Double2(_mm_move_sd(b.v, a.v)); }
// {a.first, b.first} and {a.second, b.second}.
inline Double2 firstLanes(Double2 a, Double2 b) { return Double2(_mm_unpacklo_pd(a.v, b.v)); }
inline Double2 secondLanes(Double2 a, Double2 b) { return Double2(_mm_unpackhi_pd(a.v, b.v)); }
// Each lane rounded to single precision and back: double(float(x)).
inline Double2 roundToSingle(Double2 x) { return Double2(_mm_cvtps_pd(_mm_cvtpd_ps(x.v))); }
// x - x is 0 for a finite x and NaN for an infinity or a NaN.
inline Mask2 isFinite(Double2 x) { return {_mm_cmpord_pd(_mm_sub_pd(x.v, x.v), _mm_setzero_pd())}; }
// Two doubles in a row.
inline Double2 loadDoubles(const double* p) { return Double2(_mm_loadu_pd(p)); }
inline void storeDoubles(double* p, Double2 x) { _mm_storeu_pd(p, x.v); }

// Each lane as a double, and each double rounded to a float.
inline Double2 widen(Float2 x) { return Double2(_mm_cvtps_pd(x.v)); }
inline Float2 narrow(Double2 x) { return Float2(_mm_cvtpd_ps(x.v)); }
// {a.first, b.first, a.second, b.second}: two lanes of two samples in a row.
inline Float4 interleave(Float2 a, Float2 b) { return Float4(_mm_unpacklo_ps(a.v, b.v)); }

inline Float4 operator+(Float4 a, Float4 b) { return Float4(_mm_add_ps(a.v, b.v)); }
inline Mask4 operator==(Float4 a, Float4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline Mask4 operator&(Mask4 a, Mask4 b) { return {_mm_and_ps(a.bits, b.bits)}; }
inline Mask4 operator!(Mask4 a) {
  return {_mm_xor_ps(a.bits, _mm_castsi128_ps(_mm_set1_epi32(-1)))};
}
inline Float4 ifelse(Mask4 mask, Float4 a, Float4 b) {
  return Float4(_mm_or_ps(_mm_and_ps(mask.bits, a.v), _mm_andnot_ps(mask.bits, b.v)));
}
// x < 0 ? +0 : x, which keeps -0 and NaN.
inline Float4 atLeastZero(Float4 x) { return Float4(_mm_max_ps(_mm_setzero_ps(), x.v)); }
// a < b ? a : b and a > b ? a : b, so that a NaN a gives b.
inline Float4 lesserOf(Float4 a, Float4 b) { return Float4(_mm_min_ps(a.v, b.v)); }
inline Float4 greaterOf(Float4 a, Float4 b) { return Float4(_mm_max_ps(a.v, b.v)); }
// Four floats, each truncated toward zero to a 16-bit integer; they must lie in its range.
inline void storeTruncated(std::int16_t* p, Float4 x) {
  const __m128i whole = _mm_cvttps_epi32(x.v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(whole, whole));
}

// Bitwise operations on the representations of two doubles, a & ~b, a ^ b
// and a & b, kept in the registers of floating point.
inline double bitsAndNot(double a, double b) {
  return _mm_cvtsd_f64(_mm_andnot_pd(_mm_set_sd(b), _mm_set_sd(a)));
}
inline double bitsXor(double a, double b) {
  return _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(a), _mm_set_sd(b)));
}
inline double bitsAnd(double a, double b) {
  return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(a), _mm_set_sd(b)));
}

// The comparisons of two Double2 as one over four lanes.
inline Mask4 bothMasks(Mask2 low, Mask2 high) {
  return {
      _mm_shuffle_ps(_mm_castpd_ps(low.bits), _mm_castpd_ps(high.bits), _MM_SHUFFLE(2, 0, 2, 0))};
}

// Four 32-bit products modulo 2^32 (SSE2 multiplies two lanes at a time).
inline UInt4 operator*(UInt4 a, UInt4 b) {
  const __m128i even = _mm_mul_epu32(a.v, b.v);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
  return UInt4(_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0))));
}
inline UInt4 operator+(UInt4 a, UInt4 b) { return UInt4(_mm_add_epi32(a.v, b.v)); }
inline UInt4 operator&(UInt4 a, UInt4 b) { return UInt4(_mm_and_si128(a.v, b.v)); }
inline UInt4 operator>>(UInt4 a, int bits) { return UInt4(_mm_srli_epi32(a.v, bits)); }
inline UInt4 loadUInts(const std::uint32_t* p) {
  return UInt4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void storeUInts(std::uint32_t* p, UInt4 x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x.v);
}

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

#else  // plain lanes

struct Mask2 {
  bool lane[2];
  bool first() const { return lane[0]; }
  bool second() const { return lane[1]; }
  bool both() const { return lane[0] && lane[1]; }
  bool any() const { return lane[0] || lane[1]; }
};

struct Mask4 {
  bool lane[4];
  bool all() const { return lane[0] && lane[1] && lane[2] && lane[3]; }
};

struct Double2 {
  double lane[2];

  Double2() = default;
  explicit Double2(double both) : lane{both, both} {}
  Double2(double first, double second) : lane{first, second} {}
  double first() const { return lane[0]; }
  double second() const { return lane[1]; }
};

struct Float2 {
  float lane[2];

  Float2() = default;
  Float2(float first, float second) : lane{first, second} {}
  float first() const { return lane[0]; }
  float second() const { return lane[1]; }
};

struct Float4 {
  float lane[4];

  Float4() = default;
  explicit Float4(float all) : lane{all, all, all, all} {}
  Float4(float a, float b, float c, float d) : lane{a, b, c, d} {}
  float operator[](int i) const { return lane[i]; }
  Float2 lowHalf() const { return {lane[0], lane[1]}; }
  Float2 highHalf() const { return {lane[2], lane[3]}; }
};

struct UInt4 {
  std::uint32_t lane[4];

  UInt4() = default;
  explicit UInt4(std::uint32_t all) : lane{all, all, all, all} {}
};

// Lane by lane, each result of op on the lanes of the arguments.
template <typename R, typename A, typename Op>
inline R eachLane(Op op, const A& a) {
  R r;
  for (unsigned i = 0; i < sizeof r.lane / sizeof r.lane[0]; ++i) r.lane[i] = op(a.lane[i]);
  return r;
}
template <typename R, typename A, typename B, typename Op>
inline R eachLane(Op op, const A& a, const B& b) {
  R r;
  for (unsigned i = 0; i < sizeof r.lane / sizeof r.lane[0]; ++i)
    r.lane[i] = op(a.lane[i], b.lane[i]);
  return r;
}

inline Double2 operator+(Double2 a, Double2 b) {
  return eachLane<Double2>([](double x, double y) { return x + y; }, a, b);
}
inline Double2 operator-(Double2 a, Double2 b) {
  return eachLane<Double2>([](double x, double y) { return x - y; }, a, b);
}
inline Double2 operator*(Double2 a, Double2 b) {
  return eachLane<Double2>([](double x, double y) { return x * y; }, a, b);
}
inline Double2 operator-(Double2 a) { return {-a.lane[0], -a.lane[1]}; }
inline Double2 magnitude(Double2 a) { return {std::fabs(a.lane[0]), std::fabs(a.lane[1])}; }
inline Double2 timesSignOf(Double2 x, Double2 s) {
  return {std::signbit(s.lane[0]) ? -x.lane[0] : x.lane[0],
          std::signbit(s.lane[1]) ? -x.lane[1] : x.lane[1]};
}
inline Mask2 operator<(Double2 a, Double2 b) {
  return eachLane<Mask2>([](double x, double y) { return x < y; }, a, b);
}
inline Mask2 operator>(Double2 a, Double2 b) {
  return eachLane<Mask2>([](double x, double y) { return x > y; }, a, b);
}
inline Mask2 operator==(Double2 a, Double2 b) {
  return eachLane<Mask2>([](double x, double y) { return x == y; }, a, b);
}
inline Mask2 operator!=(Double2 a, Double2 b) {
  return eachLane<Mask2>([](double x, double y) { return x != y; }, a, b);
}
inline Mask2 notAtMost(Double2 a, Double2 b) {
  return eachLane<Mask2>([](double x, double y) { return !(x <= y); }, a, b);
}
inline Mask2 operator|(Mask2 a, Mask2 b) {
  return {{a.lane[0] || b.lane[0], a.lane[1] || b.lane[1]}};
}
inline Mask2 noLanes() { return {{false, false}}; }
inline bool sameBits(Double2 a, Double2 b) {
  return std::bit_cast<std::uint64_t>(a.lane[0]) == std::bit_cast<std::uint64_t>(b.lane[0]) &&
         std::bit_cast<std::uint64_t>(a.lane[1]) == std::bit_cast<std::uint64_t>(b.lane[1]);
}

inline Double2 ifelse(Mask2 mask, Double2 a, Double2 b) {
  return {mask.lane[0] ? a.lane[0] : b.lane[0], mask.lane[1] ? a.lane[1] : b.lane[1]};
}
inline Double2 zeroWhere(Mask2 mask, Double2 x) {
  return {mask.lane[0] ? 0.0 : x.lane[0], mask.lane[1] ? 0.0 : x.lane[1]};
}
inline Double2 lesserOf(Double2 a, Double2 b) {
  return eachLane<Double2>([](double x, double y) { return x < y ? x : y; }, a, b);
}
inline Double2 greaterOf(Double2 a, Double2 b) {
  return eachLane<Double2>([](double x, double y) { return x > y ? x : y; }, a, b);
}
inline Double2 firstAndSecond(Double2 a, Double2 b) { return {a.lane[0], b.lane[1]}; }
inline Double2 firstLanes(Double2 a, Double2 b) { return {a.lane[0], b.lane[0]}; }
inline Double2 secondLanes(Double2 a, Double2 b) { return {a.lane[1], b.lane[1]}; }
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
inline Double2 loadDoubles(const double* p) { return {p[0], p[1]}; }
inline void storeDoubles(double* p, Double2 x) {
  p[0] = x.lane[0];
  p[1] = x.lane[1];
}

inline Double2 widen(Float2 x) { return {double(x.lane[0]), double(x.lane[1])}; }
inline Float2 narrow(Double2 x) { return {float(x.lane[0]), float(x.lane[1])}; }
inline Float4 interleave(Float2 a, Float2 b) {
  return {a.lane[0], b.lane[0], a.lane[1], b.lane[1]};
}

inline Float4 operator+(Float4 a, Float4 b) {
  return eachLane<Float4>([](float x, float y) { return x + y; }, a, b);
}
inline Mask4 operator==(Float4 a, Float4 b) {
  return eachLane<Mask4>([](float x, float y) { return x == y; }, a, b);
}
inline Mask4 operator&(Mask4 a, Mask4 b) {
  return eachLane<Mask4>([](bool x, bool y) { return x && y; }, a, b);
}
inline Mask4 operator!(Mask4 a) {
  return eachLane<Mask4>([](bool x) { return !x; }, a);
}
inline Float4 ifelse(Mask4 mask, Float4 a, Float4 b) {
  Float4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = mask.lane[i] ? a.lane[i] : b.lane[i];
  return r;
}
inline Float4 atLeastZero(Float4 x) {
  return eachLane<Float4>([](float v) { return v < 0.0f ? 0.0f : v; }, x);
}
inline Float4 lesserOf(Float4 a, Float4 b) {
  return eachLane<Float4>([](float x, float y) { return x < y ? x : y; }, a, b);
}
inline Float4 greaterOf(Float4 a, Float4 b) {
  return eachLane<Float4>([](float x, float y) { return x > y ? x : y; }, a, b);
}
inline void storeTruncated(std::int16_t* p, Float4 x) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::int16_t>(x.lane[i]);
}
inline Mask4 bothMasks(Mask2 low, Mask2 high) {
  return {{low.lane[0], low.lane[1], high.lane[0], high.lane[1]}};
}

inline double bitsAndNot(double a, double b) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & ~std::bit_cast<std::uint64_t>(b));
}
inline double bitsXor(double a, double b) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^ std::bit_cast<std::uint64_t>(b));
}
inline double bitsAnd(double a, double b) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & std::bit_cast<std::uint64_t>(b));
}

inline UInt4 operator*(UInt4 a, UInt4 b) {
  return eachLane<UInt4>([](std::uint32_t x, std::uint32_t y) { return x * y; }, a, b);
}
inline UInt4 operator+(UInt4 a, UInt4 b) {
  return eachLane<UInt4>([](std::uint32_t x, std::uint32_t y) { return x + y; }, a, b);
}
inline UInt4 operator&(UInt4 a, UInt4 b) {
  return eachLane<UInt4>([](std::uint32_t x, std::uint32_t y) { return x & y; }, a, b);
}
inline UInt4 operator>>(UInt4 a, int bits) {
  return eachLane<UInt4>([bits](std::uint32_t x) { return x >> bits; }, a);
}
inline UInt4 loadUInts(const std::uint32_t* p) {
  UInt4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = p[i];
  return r;
}
inline void storeUInts(std::uint32_t* p, UInt4 x) {
  for (int i = 0; i < 4; ++i) p[i] = x.lane[i];
}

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

// Four doubles as two Double2, built on them alone.
struct Double4 {
  Double2 low, high;

  Double4() = default;
  Double4(Double2 lowLanes, Double2 highLanes) : low(lowLanes), high(highLanes) {}
  explicit Double4(double all) : low(all), high(all) {}
};

inline Double4 operator+(Double4 a, Double4 b) { return {a.low + b.low, a.high + b.high}; }
inline Double4 operator-(Double4 a, Double4 b) { return {a.low - b.low, a.high - b.high}; }
inline Double4 operator*(Double4 a, Double4 b) { return {a.low * b.low, a.high * b.high}; }
inline Mask4 operator>(Double4 a, Double4 b) { return bothMasks(a.low > b.low, a.high > b.high); }
inline void storeDoubles(double* p, Double4 x) {
  storeDoubles(p, x.low);
  storeDoubles(p + 2, x.high);
}
inline Double4 loadDoubles4(const double* p) { return {loadDoubles(p), loadDoubles(p + 2)}; }

#if defined(VIMBREL_SSE2_LANES)
inline Double4 widen(Float4 x) {
  return {Double2(_mm_cvtps_pd(x.v)), Double2(_mm_cvtps_pd(_mm_movehl_ps(x.v, x.v)))};
}
inline Float4 narrow(Double4 x) {
  return Float4(_mm_movelh_ps(_mm_cvtpd_ps(x.low.v), _mm_cvtpd_ps(x.high.v)));
}
// Each lane as a double; the lanes must be below 2^31.
inline Double4 toDouble(UInt4 x) {
  return {Double2(_mm_cvtepi32_pd(x.v)),
          Double2(_mm_cvtepi32_pd(_mm_shuffle_epi32(x.v, _MM_SHUFFLE(1, 0, 3, 2))))};
}
#else
inline Double4 widen(Float4 x) { return {widen(x.lowHalf()), widen(x.highHalf())}; }
inline Float4 narrow(Double4 x) {
  const Float2 low = narrow(x.low), high = narrow(x.high);
  return {low.lane[0], low.lane[1], high.lane[0], high.lane[1]};
}
inline Double4 toDouble(UInt4 x) {
  return {Double2(double(x.lane[0]), double(x.lane[1])),
          Double2(double(x.lane[2]), double(x.lane[3]))};
}
#endif

// The same operations on the plain numbers, so that a template over the number
// type reads the same for one lane and for several.
inline double ifelse(bool condition, double a, double b) { return condition ? a : b; }
inline float ifelse(bool condition, float a, float b) { return condition ? a : b; }
inline double roundToSingle(double x) { return double(float(x)); }
inline bool isFinite(double x) { return std::isfinite(x); }
inline bool allTrue(bool condition) { return condition; }
inline bool allTrue(Mask2 mask) { return mask.both(); }
inline bool allTrue(Mask4 mask) { return mask.all(); }
inline bool anyTrue(bool condition) { return condition; }
inline bool anyTrue(Mask2 mask) { return mask.any(); }
inline double magnitude(double x) { return std::fabs(x); }
inline double timesSignOf(double x, double s) { return std::signbit(s) ? -x : x; }
inline bool notAtMost(double a, double b) { return !(a <= b); }
inline double widen(float x) { return double(x); }
inline float narrow(double x) { return float(x); }
inline float atLeastZero(float x) { return x < 0.0f ? 0.0f : x; }
inline float lesserOf(float a, float b) { return a < b ? a : b; }
inline double zeroWhere(bool condition, double x) { return condition ? 0.0 : x; }
inline double lesserOf(double a, double b) { return a < b ? a : b; }
inline double greaterOf(double a, double b) { return a > b ? a : b; }
inline float greaterOf(float a, float b) { return a > b ? a : b; }
inline double toDouble(std::uint32_t x) { return double(x); }
