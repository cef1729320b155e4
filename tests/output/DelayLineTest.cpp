// The feedback delay: impulse responses, the floor, and guards for values no control produces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "output/DelayLine.h"

namespace {
// A line of its own, as construction leaves it: all zeros.
std::unique_ptr<DelayLine> freshLine() { return std::make_unique<DelayLine>(); }

struct ImpulseCase {
  float delay;
  float feedback;
  int calls;
  std::map<int, double> nonZero;  // call number (from 1) -> output; every other call gives 0
};
}  // namespace

TEST(DelayLine, ImpulseResponses) {
  const ImpulseCase cases[] = {
      {0.5f, 0.5f, 90000, {{1, 1.0}, {22051, 0.5}, {44101, 0.25}, {66151, 0.125}, {88201, 0.0625}}},
      {0.0f, 0.5f, 90000, {{1, 1.0}, {44101, 0.5}, {88201, 0.25}}},
      {1.0f, 0.5f, 90000, {{1, 1.0}, {44101, 0.5}, {88201, 0.25}}},
      {0.125f,
       0.5f,
       11100,
       {{1, 1.0}, {5513, 0.25}, {5514, 0.25}, {11025, 0.0625}, {11026, 0.125}, {11027, 0.0625}}},
      {0.3f, 0.0f, 50000, {{1, 1.0}}},
  };
  for (const ImpulseCase& c : cases) {
    const auto line = freshLine();
    for (int call = 1; call <= c.calls; ++call) {
      const double out = processDelay(*line, call == 1 ? 1.0f : 0.0f, c.delay, c.feedback);
      const auto it = c.nonZero.find(call);
      ASSERT_EQ(out, it == c.nonZero.end() ? 0.0 : it->second)
          << "delay " << c.delay << " feedback " << c.feedback << " call " << call;
    }
  }
}

TEST(DelayLine, WriteIndexWrapsAtTheStartOfTheNextCall) {
  const auto line = freshLine();
  for (int i = 0; i < 44100; ++i) processDelay(*line, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(line->writeIndex, 44100u);
  processDelay(*line, 0.75f, 0.0f, 0.0f);
  EXPECT_EQ(line->writeIndex, 1u);
  EXPECT_EQ(line->entries[0], 0.75f);
}

TEST(DelayLine, FloorToInt) {
  const struct {
    float x;
    int floor;
  } cases[] = {{0.0f, 0},
               {0.5f, 0},
               {1.5f, 1},
               {2.5f, 2},
               {44099.996f, 44099},
               {44100.0f, 44100},
               {-0.25f, -1},
               {-3.0f, -3},
               {2097151.0f, 2097151},
               {-2097152.0f, -2097152}};
  for (const auto& c : cases) EXPECT_EQ(floorToInt(c.x), c.floor) << c.x;
}

// Delay times outside 0..1 s, the position that rounds up to exactly 44 100,
// and non-finite values must never read outside the line (AddressSanitizer
// watches these reads in the sanitizer build).
TEST(DelayLine, OddDelayTimesStayInsideTheLine) {
  const float inf = std::numeric_limits<float>::infinity();
  const float delays[] = {0.1f,  -0.4f, 1.5f, -7.25f, 3e9f,
                          -3e9f, 1e30f, inf,  -inf,   std::numeric_limits<float>::quiet_NaN()};
  for (float delay : delays) {
    const auto line = freshLine();
    for (int i = 0; i < 2 * 44100 + 7; ++i)
      ASSERT_TRUE(std::isfinite(processDelay(*line, i % 100 == 0 ? 0.5f : 0.0f, delay, 0.5f)))
          << delay;
  }
  EXPECT_EQ(wrapDelayPosition(44100.0f, 5), 0.0f) << "the carry to 44 100 reads entry 0";
  EXPECT_EQ(wrapDelayPosition(44100.0f + 8.0f, 5), 8.0f) << "1 s and more wraps";
  EXPECT_EQ(wrapDelayPosition(-8.0f, 5), 44092.0f);
  EXPECT_EQ(wrapDelayPosition(std::numeric_limits<float>::quiet_NaN(), 5), 5.0f);
}

TEST(DelayLine, RunawayFeedbackNeverPoisonsTheLine) {
  const auto line = freshLine();
  for (int i = 0; i < 44100 * 20; ++i) processDelay(*line, i == 0 ? 1.0f : 0.0f, 0.001f, 8.0f);
  for (float entry : line->entries) ASSERT_TRUE(std::isfinite(entry));
  for (int i = 0; i < 44100; ++i) processDelay(*line, 0.0f, 0.5f, 0.0f);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(processDelay(*line, 0.25f, 0.5f, 0.5f), 0.25) << i;
  EXPECT_TRUE(std::isnan(processDelay(*line, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f)))
      << "the returned value itself is not altered";
}

// The block form must be the call-by-call form, bit for bit, whatever the
// delay: runs at one offset, binade edges of the read position, the wraps of
// both indices, delays of a few samples that read what the block just wrote,
// the carry to 44 100, odd times, and runaway feedback.
TEST(DelayLine, BlockFormMatchesCallByCall) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> delays = {0.0f, 1e-10f, 0.5f / 44100, 1.0f / 44100, 2.0f / 44100, 3.0f / 44100,
                               2.5f / 44100, 255.5f / 44100, 256.0f / 44100, 257.0f / 44100,
                               0.1875f, 0.5f, 0.99999994f, 1.0f, -0.4f, 1.5f, 1e30f, inf, nan,
                               // Before the line's start, float(p) crosses a binade while
                               // the carried position does not: positions 1 apart differ by 1.004.
                               4.54843394e-05f};
  std::mt19937 rng(515);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 150; ++i) delays.push_back(unit(rng));
  for (int i = 0; i < 30; ++i) delays.push_back(unit(rng) * 300.0f / 44100);
  const float feedbacks[] = {0.45f, 1.0f, 3.0f};

  std::vector<float> input(60000), lineBefore(kDelaySamples);
  std::vector<double> expected(input.size()), actual(input.size());
  const auto line = freshLine();
  float* const entries = line->entries;
  for (std::size_t d = 0; d < delays.size(); ++d) {
    const DelaySettings settings = delaySettings(delays[d], feedbacks[d % 3]);
    for (float& x : input) x = unit(rng) - 0.5f;
    for (float& x : lineBefore) x = unit(rng) - 0.5f;
    const std::uint32_t start = std::uniform_int_distribution<std::uint32_t>(0, kDelaySamples)(rng);

    std::memcpy(entries, lineBefore.data(), sizeof line->entries);
    std::uint32_t w = start;
    for (std::size_t k = 0; k < input.size(); ++k)
      expected[k] = processDelay(entries, input[k], settings, w);
    const std::vector<float> lineAfter(entries, entries + kDelaySamples);
    const std::uint32_t endIndex = w;

    std::memcpy(entries, lineBefore.data(), sizeof line->entries);
    w = start;
    for (std::size_t k = 0; k < input.size();) {
      const std::size_t n = std::min<std::size_t>(input.size() - k, 1 + rng() % 700);
      processDelayBlock(entries, &input[k], &actual[k], std::uint32_t(n), settings, w);
      k += n;
    }
    ASSERT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)), 0)
        << "delay " << delays[d];
    ASSERT_EQ(std::memcmp(lineAfter.data(), entries, sizeof line->entries), 0)
        << "delay " << delays[d];
    ASSERT_EQ(w, endIndex) << "delay " << delays[d];
  }
}
