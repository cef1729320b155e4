// The rate converter that the JACK client and the plug-in share: converting
// allocates nothing and takes no lock whatever the periods asked for, and its
// read-ahead is the delay it reports, so that whoever places a sample in the
// output (the clock, the steps) finds it there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/audio/RateConverter.h"
#include "tests/support/CallWatch.h"

namespace {

constexpr double kStreamRate = 44100;

// An input of silence but for one full-scale sample.
struct Impulse {
  std::size_t at;
  std::size_t read = 0;
};

void impulse(void* user, float* out, std::size_t count) {
  auto* source = static_cast<Impulse*>(user);
  for (std::size_t i = 0; i < count; ++i, ++source->read) out[i] = source->read == source->at ? 1.0f : 0.0f;
}

// Periods of every length a server may use, from 1 frame to 8 192.
std::vector<std::size_t> periods() {
  std::vector<std::size_t> sizes;
  std::size_t n = 1;
  for (int i = 0; i < 60; ++i) {
    sizes.push_back(n);
    n = n * 7 % 8192 + 1;
  }
  return sizes;
}

}  // namespace

TEST(RateConverter, ConvertsWithoutAllocatingOrLocking) {
  for (double rate : {48000.0, 96000.0, 32000.0, 22050.0, 88200.0}) {
    Impulse source{1000};
    RateConverter converter(kStreamRate, rate, &impulse, &source);
    ASSERT_TRUE(converter.ok()) << rate;
    std::vector<float> out(8192);
    const std::vector<std::size_t> sizes = periods();
    allocations = locks = opens = 0;
    watching = true;
    for (std::size_t period : sizes) converter.produce(out.data(), period);
    watching = false;
    EXPECT_EQ(allocations.load(), 0) << rate << " Hz";
    EXPECT_EQ(locks.load(), 0) << rate << " Hz";
    EXPECT_GT(source.read, 0u) << rate << " Hz";
  }
}

// A sample k of the input is heard at output frame k · rate / 44 100 plus the
// lead the converter reports: the impulse's peak lands there, to the frame.
TEST(RateConverter, AnInputSampleIsHeardAtItsFrameAfterTheLead) {
  const struct {
    double rate;
    std::size_t at;
  } cases[] = {{48000, 0}, {48000, 4410}, {48000, 12345}, {96000, 777},
               {32000, 2000}, {22050, 4410}, {88200, 1}};
  for (const auto& c : cases) {
    Impulse source{c.at};
    RateConverter converter(kStreamRate, c.rate, &impulse, &source);
    ASSERT_TRUE(converter.ok());
    EXPECT_GE(converter.leadFrames(), 0.0) << c.rate;
    // A fraction of the ring's 200 ms (at 48 000 Hz about half a JACK period of 1 024 frames).
    EXPECT_LT(converter.leadFrames(), 0.025 * c.rate) << c.rate;
    const double expected = double(c.at) * c.rate / kStreamRate + converter.leadFrames();
    std::vector<float> out(std::size_t(expected) + 2000);
    for (std::size_t done = 0; done < out.size(); done += 300)
      converter.produce(out.data() + done, std::min<std::size_t>(300, out.size() - done));
    std::size_t peak = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
      if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
    EXPECT_NEAR(double(peak), expected, 1.0) << c.rate << " Hz, sample " << c.at;
    EXPECT_GT(std::fabs(out[peak]), 0.3f) << c.rate << " Hz, sample " << c.at;
  }
}
