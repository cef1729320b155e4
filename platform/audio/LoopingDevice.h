// An audio output that replays one buffer of 16-bit mono samples in a loop on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class LoopingDevice {
 public:
  virtual ~LoopingDevice() = default;
  // Bytes played since playing began (a 64-bit count, so it never wraps in
  // practice); never ahead of the device's reading of the buffer and never more
  // than four blocks behind it. Empty when the device cannot tell.
  virtual std::optional<std::uint64_t> playedBytes() = 0;
  // Stops playback and releases the device; the buffer is not read afterwards.
  virtual void close() = 0;
};

// Starts playing `samples` (count samples at 44 100 Hz) from its start, over and
// over, reading its current contents on every turn. Opens the default audio
// output; when none can be opened, returns a silent device that keeps real
// time and sets *whyNoSound to the reason (left empty when sound plays).
std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>* samples,
                                                 std::uint32_t count, std::string* whyNoSound);
