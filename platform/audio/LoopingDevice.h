// An audio output that replays one buffer of 16-bit mono samples in a loop on its own thread.
//
// Thread contract: openLoopingDevice, playedBytes, soundChanged and close are
// called from one thread (the main loop's). The device's own thread only reads
// the buffer, with relaxed atomic loads, while the caller writes the parts that
// playedBytes shows as already read; the count is published with release and
// read with acquire, so a slot the caller rewrites after seeing it played was
// read before.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BlockClocks;
class LiveOutput;
class LiveSource;

// Called from the device's own thread; must be safe to call from any thread.
using LoopingDeviceWake = void (*)();

class LoopingDevice {
 public:
  virtual ~LoopingDevice() = default;
  // Bytes played since playing began (a 64-bit count, so it never wraps in
  // practice); never ahead of the device's reading of the buffer and never more
  // than four blocks behind it; it never decreases, also across a lost and a
  // regained output. Empty when the device cannot tell, and then the caller
  // must not guess.
  virtual std::optional<std::uint64_t> playedBytes() = 0;
  // The byte of the stream being heard now, for showing what plays: worked
  // out between the device's reports from when it made the last one. Never
  // decreases; may lag playedBytes by a period of the device or lead it by
  // one of its reads. Empty when the device cannot tell better than
  // playedBytes.
  virtual std::optional<std::uint64_t> heardBytes() { return std::nullopt; }
  // Microseconds from the moment playedBytes reports a position to that
  // position's sound leaving the speakers, as the device knows it (what it
  // still holds to play, and what lies beyond it); 0 when it knows none. A
  // caller that times the sound adds it to the time of its read. Called on
  // the caller's thread; it may change while playing (a new period, a new
  // connection).
  virtual double latencyMicros() { return 0.0; }
  // True once after each time the sound stopped or came back, as the last
  // playedBytes found; *why is then the reason no sound is heard, or empty when
  // sound plays again.
  virtual bool soundChanged(std::string* why) {
    (void)why;
    return false;
  }
  // From now on, wake is called (on the device's thread) each time the played
  // count passes a multiple of everyBytes, so that the caller can wait for the
  // next block instead of polling for it.
  virtual void setWake(LoopingDeviceWake wake, std::uint32_t everyBytes) {
    (void)wake;
    (void)everyBytes;
  }
  // True while the wake is being called: an output plays. False while the
  // count only follows the clock (no output); nothing wakes the caller then,
  // and it must time its own wait. Changes only at playedBytes().
  virtual bool wakes() const { return false; }
  // The step grid of each slot of the buffer, written by the caller as it
  // writes the slot; a device that sends a clock beside the sound follows it
  // (on its own thread). Must stay in place until close().
  virtual void followClocks(const BlockClocks* clocks) { (void)clocks; }
  // Stops playback and releases the device; the buffer is not read afterwards.
  // The count stands still from here on. Calling it again does nothing.
  virtual void close() = 0;
};

// Starts playing `samples` (count samples at 44 100 Hz) from its start, over and
// over, reading its current contents on every turn, on the default audio
// output. When none can be opened, or the one playing is lost later (the sound
// server restarts, the card is unplugged), the count goes on in real time
// without sound while the output is opened again every second, and playing
// resumes where the count stands once it opens. *whyNoSound is set to the
// reason when no output could be opened at first (left empty when sound
// plays). Never returns null. The buffer must stay in place until close().
std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>* samples,
                                                 std::uint32_t count, std::string* whyNoSound);

// The live path: when a JACK server answers, a client that has `source`
// render each period in the server's cycle, with a MIDI input, from its
// startAt on; null, with the reason in *why, when none answers. It never
// starts a server.
std::unique_ptr<LiveOutput> openLiveOutput(LiveSource* source, std::string* why);
