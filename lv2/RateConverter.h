// Converts the engine's 44 100 Hz samples to the host's rate: the plug-in asks
// for a count of host frames and the converter pulls what it needs from a
// source. Made ready before playing (it converts a second of silence first, so
// that the converter has made all its buffers), converting allocates nothing
// and never waits.
#pragma once

#include <cstddef>

struct soxr;

class RateConverter {
 public:
  // Fills out with exactly count engine samples.
  using Source = void (*)(void* user, float* out, std::size_t count);
  static constexpr std::size_t kChunk = 256;  // samples in and frames out at a time

  RateConverter(double engineRate, double hostRate, Source source, void* user);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  bool ok() const { return soxr_ != nullptr; }
  // Fills out with exactly count host frames.
  void produce(float* out, std::size_t count);
  // The frame of the output (counted from the first that produce() gives)
  // at which the source's first sample is heard: the converter reads that
  // far ahead.
  double leadFrames() const { return lead_; }

 private:
  static std::size_t pull(void* self, const void** data, std::size_t requested);

  soxr* soxr_ = nullptr;
  Source source_;
  void* user_;
  bool priming_ = true;
  std::size_t primedIn_ = 0;  // silent samples pulled while getting ready
  double lead_ = 0;
  float pulled_[kChunk];
};
