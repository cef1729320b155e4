// Converts a mono stream from one rate to another (the drum machine's 44 100 Hz
// to a JACK server's or a plug-in host's rate): the caller asks for a count of
// output frames and the converter pulls what it needs from a source. Made
// ready when constructed (it converts a second of silence first, so that the
// converter has made all its buffers), converting allocates nothing, takes no
// lock and never waits, so that a real-time thread may call produce().
//
// On libsoxr at its high quality: on the same loop (256 samples in at a time,
// 44 100 to 48 000 Hz) it costs about a twelfth of libsamplerate's fastest
// sinc converter, about 0.05 % of a core against 0.4 % (rate_converter_bench),
// which keeps the JACK client's cost below the SDL device's. Its read-ahead at
// 48 000 Hz is about 549 frames (11 ms).
#pragma once

#include <cstddef>

struct soxr;

class RateConverter {
 public:
  // Fills out with exactly count input samples.
  using Source = void (*)(void* user, float* out, std::size_t count);
  static constexpr std::size_t kChunk = 256;  // samples in and frames out at a time

  RateConverter(double inputRate, double outputRate, Source source, void* user);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  bool ok() const { return soxr_ != nullptr; }
  // Fills out with exactly count output frames.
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
  // With room past the last frame for the converter's reads in pairs.
  float converted_[kChunk + 2];
};
