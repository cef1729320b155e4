// Converts a stream to another rate, on libsoxr.
#include "platform/audio/RateConverter.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

RateConverter::RateConverter(double inputRate, double outputRate, Source source, void* user)
    : source_(source), user_(user) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the caller's own, never a pool that it would wait for.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr* converter = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
  if (error != nullptr) return;
  soxr_ = converter;
  soxr_set_input_fn(soxr_, reinterpret_cast<soxr_input_fn_t>(&RateConverter::pull), this, kChunk);
  // A second of silence through it, in the chunks that playing uses: the
  // converter makes its buffers on its first conversions.
  const auto primedOut = std::size_t(std::ceil(outputRate));
  float discard[kChunk];
  for (std::size_t done = 0; done < primedOut; done += kChunk)
    produce(discard, primedOut - done < kChunk ? primedOut - done : kChunk);
  priming_ = false;
  lead_ = double(primedIn_) * outputRate / inputRate - double(primedOut);
}

RateConverter::~RateConverter() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

std::size_t RateConverter::pull(void* self, const void** data, std::size_t requested) {
  auto* converter = static_cast<RateConverter*>(self);
  const std::size_t count = requested < kChunk ? requested : kChunk;
  if (converter->priming_) {
    for (std::size_t i = 0; i < count; ++i) converter->pulled_[i] = 0;
    converter->primedIn_ += count;
  } else {
    converter->source_(converter->user_, converter->pulled_, count);
  }
  *data = converter->pulled_;
  return count;
}

void RateConverter::produce(float* out, std::size_t count) {
  while (count > 0) {
    // Into a buffer of the converter's own, then copied: the converter reads
    // and writes its output a pair of frames at a time, and at the end of a
    // short request that is past the caller's last frame (a host's buffer may
    // end at a guarded page).
    const std::size_t done = soxr_output(soxr_, converted_, count < kChunk ? count : kChunk);
    if (done == 0) break;  // cannot happen with a source that never ends
    std::memcpy(out, converted_, done * sizeof(float));
    out += done;
    count -= done;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = 0;
}
