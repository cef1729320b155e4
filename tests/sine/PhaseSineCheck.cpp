// Holds the engine's sine against MPFR: every float phase p from -1 to 1 (or,
// for the tests, every phase the fast form is not sure of and a sample of the
// rest), the sine of double(p) x double(3.1415927f) rounded to the nearest
// double. Also checks the table and constants it is built on, writes the
// table, and counts the phases at which the C library's sin rounds otherwise.
//
// Usage: phase_sine_check all [THREADS]       every phase, one lane and two
//        phase_sine_check sample [THREADS]    every phase within 2^-60 of a halfway point
//                                             and every one the fast form is unsure of, the
//                                             edges, every 997th
//        phase_sine_check libc [THREADS]      every phase, the C library against the engine (no MPFR)
//        phase_sine_check table               the table's source, on standard output
// Exit status 0 when every phase checked agrees, 1 otherwise, 2 on bad usage.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/PhaseSine.h"

namespace {
using phase_sine::kPiF;

// The nearest double to the sine of x.
double correctSine(double x) {
  mpfr_t a, s;
  mpfr_init2(a, 53);
  mpfr_init2(s, 53);
  mpfr_set_d(a, x, MPFR_RNDN);
  mpfr_sin(s, a, MPFR_RNDN);
  const double value = mpfr_get_d(s, MPFR_RNDN);
  mpfr_clear(a);
  mpfr_clear(s);
  return value;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// What f leaves with 200 bits as parts: the nearest number of bits[0] bits, the
// nearest of bits[1] bits to what remains, and so on.
template <typename F>
void inParts(F f, std::initializer_list<int> bits, std::initializer_list<double*> parts) {
  mpfr_t v, part;
  mpfr_init2(v, 200);
  f(v);
  auto out = parts.begin();
  for (int b : bits) {
    mpfr_init2(part, b);
    mpfr_set(part, v, MPFR_RNDN);
    **out++ = mpfr_get_d(part, MPFR_RNDN);
    mpfr_sub(v, v, part, MPFR_RNDN);
    mpfr_clear(part);
  }
  mpfr_clear(v);
}
template <typename F>
void twoDoubles(F f, double& hi, double& lo) {
  inParts(f, {53, 53}, {&hi, &lo});
}

void tableEntry(int k, SineTableEntry& e) {
  const auto arg = [k](mpfr_t a) {
    mpfr_set_si(a, k, MPFR_RNDN);
    mpfr_div_ui(a, a, kSineTableSteps, MPFR_RNDN);
  };
  twoDoubles([&](mpfr_t v) { arg(v); mpfr_sin(v, v, MPFR_RNDN); }, e.sinHi, e.sinLo);
  inParts([&](mpfr_t v) { arg(v); mpfr_cos(v, v, MPFR_RNDN); }, {26, 53, 53},
          {&e.cosHigh, &e.cosRest, &e.cosTail});
}

// The table and the constants of the fast form as MPFR works them out.
bool checkTable() {
  bool good = true;
  for (int k = 0; k < kSineTableSize; ++k) {
    SineTableEntry e;
    tableEntry(k, e);
    if (std::memcmp(&e, &kSineTable[k], sizeof e) != 0) {
      std::printf("table entry %d differs from MPFR's\n", k);
      good = false;
    }
  }
  // pi - pi_f as the engine takes it: pi's double less pi_f, exactly, and the rest of pi.
  double hi, lo;
  twoDoubles([](mpfr_t v) { mpfr_const_pi(v, MPFR_RNDN); }, hi, lo);
  mpfr_t d;
  mpfr_init2(d, 200);
  mpfr_set_d(d, hi, MPFR_RNDN);
  mpfr_sub_d(d, d, kPiF, MPFR_RNDN);
  const bool exact = mpfr_cmp_d(d, phase_sine::kPiMinusPiFHi) == 0;
  mpfr_clear(d);
  if (!exact || !sameBits(lo, phase_sine::kPiMinusPiFLo)) {
    std::printf("pi - pi_f is not %a + %a\n", phase_sine::kPiMinusPiFHi, phase_sine::kPiMinusPiFLo);
    good = false;
  }
  // The largest argument the table must reach, rounded to its nearest k.
  if (std::lround(kPiF * kSineTableSteps) + 1 != kSineTableSize) {
    std::printf("the table does not end at pi_f\n");
    good = false;
  }
  return good;
}

int writeTable() {
  std::printf(
      "// sin(k/128) and cos(k/128) for the engine's sine, each in two parts: written by\n"
      "// tests/sine/PhaseSineCheck.cpp (phase_sine_check table) from MPFR, which the tests'\n"
      "// phase_sine_check holds them against.\n"
      "#include \"engine/PhaseSine.h\"\n\n"
      "const SineTableEntry kSineTable[kSineTableSize] = {\n");
  for (int k = 0; k < kSineTableSize; ++k) {
    SineTableEntry e;
    tableEntry(k, e);
    std::printf("    {%a, %a, %a, %a, %a},\n", e.sinHi, e.sinLo, e.cosHigh, e.cosRest, e.cosTail);
  }
  std::printf("};\n");
  return 0;
}

float phaseOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct Counts {
  std::atomic<std::uint64_t> checked{0}, wrong{0}, lanesDiffer{0}, unsure{0}, nearHalfway{0},
      libcWrong{0}, libcDiffers{0};
};
std::mutex printing;

void report(const char* what, float p, double got, double want) {
  const std::lock_guard<std::mutex> lock(printing);
  std::printf("%s at phase %a (%.9g): %a, the nearest double is %a\n", what, double(p),
              double(p), got, want);
}

// Checks one phase against MPFR; libc also holds the C library's sin against it.
void checkPhase(float p, Counts& counts, bool libc) {
  const double x = double(p) * kPiF;
  const double want = correctSine(x);
  const double got = sineOfPhase(double(p));
  counts.checked++;
  if (!sameBits(got, want)) {
    if (counts.wrong++ < 20) report("wrong", p, got, want);
  }
  if (libc && !sameBits(std::sin(x), want)) counts.libcWrong++;
}

// Runs body(bits) for every bits in [begin, end) over threads.
template <typename Body>
void overThreads(int threads, std::uint32_t begin, std::uint32_t end, const Body& body) {
  std::vector<std::thread> pool;
  const std::uint32_t chunk = 1u << 16;
  std::atomic<std::uint32_t> next{begin};
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (;;) {
        const std::uint32_t from = next.fetch_add(chunk);
        if (from >= end || from < begin) {
          mpfr_free_cache();  // this thread's constants and caches
          return;
        }
        const std::uint32_t to = std::min<std::uint64_t>(std::uint64_t(from) + chunk, end);
        for (std::uint32_t bits = from; bits < to; ++bits) body(bits);
      }
    });
  for (auto& t : pool) t.join();
}

// Every float from +0 to 1 as bits, and the same with the sign bit set.
constexpr std::uint32_t kOneBits = 0x3f800000u;
constexpr std::uint32_t kSign = 0x80000000u;

// A margin far wider than the fast form's own: every phase whose sine lies
// that near a halfway point between two doubles (about one in 90) is checked
// in the sample, whatever the fast form's bound.
constexpr double kSampleMargin = 0x1p-60;

// The fast form and the lanes at a phase and its neighbour; true where the
// fast form is unsure, or would be at the sample's margin.
bool checkForms(std::uint32_t bits, Counts& counts) {
  const float p = phaseOf(bits), q = phaseOf(bits == 0 ? kSign : bits - 1);
  bool unsure, nearHalfway;
  phase_sine::fastSine(double(p), unsure);
  phase_sine::fastSine(double(p), nearHalfway, kSampleMargin);
  const Double2 both = sineOfPhase(Double2(double(p), double(q)));
  if (!sameBits(both.first(), sineOfPhase(double(p))) ||
      !sameBits(both.second(), sineOfPhase(double(q)))) {
    if (counts.lanesDiffer++ < 20) report("two lanes differ from one", p, both.first(), 0.0);
  }
  if (unsure) counts.unsure++;
  if (nearHalfway) counts.nearHalfway++;
  return unsure || nearHalfway;
}

int run(const std::string& mode, int threads) {
  Counts counts;
  const bool table = checkTable();
  const auto bothSigns = [&](const auto& body) {
    overThreads(threads, 0, kOneBits + 1, [&](std::uint32_t bits) {
      body(bits);
      body(bits | kSign);
    });
  };
  if (mode == "all") {
    bothSigns([&](std::uint32_t bits) {
      checkForms(bits, counts);
      checkPhase(phaseOf(bits), counts, true);
    });
  } else if (mode == "sample") {
    bothSigns([&](std::uint32_t bits) {
      const bool edge = bits < 4096 || kOneBits - bits < 4096 ||
                        (bits >= 0x3f000000u - 2048 && bits <= 0x3f000000u + 2048);
      if (checkForms(bits, counts) || edge || bits % 997 == 0)
        checkPhase(phaseOf(bits), counts, false);
    });
  } else if (mode == "libc") {
    bothSigns([&](std::uint32_t bits) {
      const double p = double(phaseOf(bits));
      counts.checked++;
      if (!sameBits(std::sin(p * kPiF), sineOfPhase(p))) counts.libcDiffers++;
    });
    std::printf("%" PRIu64 " phases, the C library's sin differs from the engine's at %" PRIu64 "\n",
                counts.checked.load(), counts.libcDiffers.load());
    return 0;
  } else {
    return 2;
  }
  std::printf("%" PRIu64 " phases checked against MPFR: %" PRIu64 " wrong; of all phases, %" PRIu64
              " the fast form is unsure of, %" PRIu64
              " within 2^-60 of a halfway point, two lanes differing from one at %" PRIu64,
              counts.checked.load(), counts.wrong.load(), counts.unsure.load(),
              counts.nearHalfway.load(), counts.lanesDiffer.load());
  if (mode == "all")
    std::printf("; the C library's sin wrong at %" PRIu64, counts.libcWrong.load());
  std::printf("\n");
  return table && counts.wrong == 0 && counts.lanesDiffer == 0 && counts.checked > 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: phase_sine_check all|sample|libc [THREADS] | table\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "table") {
    writeTable();
    mpfr_free_cache();
    return 0;
  }
  int threads = argc == 3 ? std::atoi(argv[2]) : int(std::thread::hardware_concurrency());
  if (threads < 1) threads = 1;
  const int status = run(mode, threads);
  mpfr_free_cache2(MPFR_FREE_GLOBAL_CACHE);
  mpfr_free_cache();
  if (status == 2) std::fputs("usage: phase_sine_check all|sample|libc [THREADS] | table\n", stderr);
  return status;
}
