// Converts the engine's 44 100 Hz samples to the host's rate: the plug-in asks
// for a count of host frames and the converter pulls what it needs from a
// source, reading ahead as far as its filter needs, so that host frame f is
// engine time f x 44 100 / rate with no delay. Set up before playing;
// converting allocates nothing and never waits.
#pragma once

#include <cstddef>

struct soxr;

class RateConverter {
 public:
  // Fills out with exactly count engine samples.
  using Source = void (*)(void* user, float* out, std::size_t count);
  static constexpr std::size_t kPullSamples = 256;  // engine samples pulled at a time

  RateConverter(double engineRate, double hostRate, Source source, void* user);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  bool ok() const { return soxr_ != nullptr; }
  // Fills out with exactly count host frames.
  void produce(float* out, std::size_t count);

 private:
  static std::size_t pull(void* self, const void** data, std::size_t requested);

  soxr* soxr_ = nullptr;
  Source source_;
  void* user_;
  float pulled_[kPullSamples];
};
