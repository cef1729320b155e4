// An audio output that replays one buffer of 16-bit mono samples in a loop on its own thread.
//
// Thread contract: openLoopingDevice, playedBytes and close are called from one
// thread (the main loop's). The device's own thread only reads the buffer, with
// relaxed atomic loads, while the caller writes the parts that playedBytes shows
// as already read; the count is published with release and read with acquire,
// so a slot the caller rewrites after seeing it played was read before.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Samples the SDL device's thread reads from the buffer per callback (23 ms):
// well under a 50 ms block, and large enough that a sound server's thread
// wakes only about 43 times a second.
constexpr std::uint32_t kSdlChunkSamples = 1024;

class LoopingDevice {
 public:
  virtual ~LoopingDevice() = default;
  // Bytes played since playing began (a 64-bit count, so it never wraps in
  // practice); never ahead of the device's reading of the buffer and never more
  // than four blocks behind it; it never decreases. Empty when the device cannot
  // tell, and then the caller must not guess.
  virtual std::optional<std::uint64_t> playedBytes() = 0;
  // Stops playback and releases the device; the buffer is not read afterwards.
  // The count stands still from here on. Calling it again does nothing.
  virtual void close() = 0;
};

// Starts playing `samples` (count samples at 44 100 Hz) from its start, over and
// over, reading its current contents on every turn. Opens the default audio
// output; when none can be opened, returns a silent device that keeps real
// time and sets *whyNoSound to the reason (left empty when sound plays). Never
// returns null. The buffer must stay in place until close().
std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>* samples,
                                                 std::uint32_t count, std::string* whyNoSound);
