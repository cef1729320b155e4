// Converts the engine's samples to the host's rate.
#include "lv2/RateConverter.h"

#include <soxr.h>

RateConverter::RateConverter(double engineRate, double hostRate, Source source, void* user)
    : source_(source), user_(user) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(engineRate, hostRate, 1, &error, &io, &quality, nullptr);
  // A failed creation leaves soxr_ null, which ok() reports and the destructor checks. produce()
  // needs a converter that is ok.
  if (error != nullptr) {
    soxr_ = nullptr;
    return;
  }
  // soxr keeps this pointer and calls pull() from within soxr_output(), so the object must stay at
  // its address.
  soxr_set_input_fn(soxr_, reinterpret_cast<soxr_input_fn_t>(&RateConverter::pull), this,
                    kPullSamples);
}

RateConverter::~RateConverter() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

std::size_t RateConverter::pull(void* self, const void** data, std::size_t requested) {
  auto* converter = static_cast<RateConverter*>(self);
  // A shorter count than requested is allowed, but 0 would tell soxr that the input has ended.
  const std::size_t count = requested < kPullSamples ? requested : kPullSamples;
  converter->source_(converter->user_, converter->pulled_, count);
  *data = converter->pulled_;
  return count;
}

void RateConverter::produce(float* out, std::size_t count) {
  while (count > 0) {
    // One call may give fewer frames than asked, so the loop goes on from where it stopped.
    const std::size_t done = soxr_output(soxr_, out, count);
    if (done == 0) break;  // cannot happen with a source that never ends
    out += done;
    count -= done;
  }
  // Silences only what is left: if 300 of 512 frames came, out now points at the last 212.
  for (std::size_t i = 0; i < count; ++i) out[i] = 0;
}
