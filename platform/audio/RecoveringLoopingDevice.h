// A looping device that outlives its audio output: silent real time while the output is gone,
// a retry every second, and playing resumed where the count stands once an output opens again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/LoopingDevice.h"

// One opened audio output reading the looping buffer; what the recovering
// device needs of a real output (the SDL one, or a test's fake).
class OutputStream {
 public:
  // Stops reading and closes the output; may wait for the output's thread,
  // or for a sound server that is going away. The device runs it on a thread
  // of its own and waits a bounded time for it (RecoveryTiming::closeWait).
  virtual ~OutputStream() = default;
  // Starts reading the loop at byte fromByte of the played stream (an even
  // count; the buffer position is fromByte modulo the buffer's bytes) and
  // counts read bytes from fromByte on. Called once, on the caller's thread.
  virtual void start(std::uint64_t fromByte) = 0;
  // As LoopingDevice::setWake; on the caller's thread, before or after start.
  virtual void setWake(LoopingDeviceWake wake, std::uint32_t everyBytes) = 0;
  // Bytes read so far, fromByte included (acquire: what it shows read was read).
  virtual std::uint64_t readBytes() const = 0;
  // The audio system has said that this output is gone.
  virtual bool lost() const = 0;
  // As LoopingDevice::heardBytes, from any thread; empty when it cannot tell.
  virtual std::optional<std::uint64_t> heardBytes() const { return std::nullopt; }
  // As LoopingDevice::latencyMicros, from the caller's thread.
  virtual double latencyMicros() const { return 0.0; }
  // When the count last moved (the output read its last period), on the
  // steady clock; empty when it cannot tell, and the device then takes the
  // moment its caller saw the count move. From the caller's thread.
  virtual std::optional<std::chrono::steady_clock::time_point> countMovedAt() const {
    return std::nullopt;
  }
  // As LoopingDevice::followClocks; on the caller's thread, before or after start.
  virtual void followClocks(const BlockClocks* clocks) { (void)clocks; }
};

// Opens an output, not yet reading; null with *why set when none opens. Called
// on the caller's thread first, later on the device's retry thread.
using OutputStreamOpener = std::function<std::unique_ptr<OutputStream>(std::string* why)>;

struct RecoveryTiming {
  // How often a lost output is opened again.
  std::chrono::milliseconds retryEvery{1000};
  // A count that has not moved for this long is an output that stopped
  // playing, even when the audio system says nothing (a hung sound server).
  // Many times the longest quiet spell of a healthy output (one callback).
  std::chrono::milliseconds stallLimit{1000};
  // Not judged in the first seconds after an output starts: a sound server
  // may take its first block at once and the next ones only after a second or
  // two (PulseAudio's null sink takes up to two).
  std::chrono::milliseconds startAllowance{5000};
  // How long closing an output, or a retry still busy inside the audio
  // system, may hold up the device's caller. A sound server that is going
  // away as the program ends (a logout ends both at once) can keep its
  // library's close waiting for seconds, or for ever; past this the output
  // is left to close on its thread, unwaited for, and the program goes on to
  // exit without it. A healthy close takes a few milliseconds.
  std::chrono::milliseconds closeWait{500};
  // Retries on a thread of their own, so that an output that takes long to
  // open (or to close, once lost) never holds up the caller. Tests retry on
  // the caller's thread instead, inside playedBytes, to follow a fake clock.
  bool retryOnOwnThread = true;
};

// Lets go of what owner holds (the last share of an output, whose destruction
// closes it) on a thread of its own, waiting for that up to limit; past it the
// thread is left to finish alone, keeping everything it holds alive until
// then. True when it finished in time. Every close of an audio output goes
// through here, so that no sound server can hold up the program's end.
bool closeWithin(std::shared_ptr<void> owner, std::chrono::milliseconds limit);

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Opens an output through open at once; *whyNoSound is left empty when it
// plays, or says why not (and then the count runs silently from 0 while the
// retries go on). now is the clock of the silent count, the stall limit and the
// retries.
std::unique_ptr<LoopingDevice> openRecoveringLoopingDevice(OutputStreamOpener open, SteadyNow now,
                                                           RecoveryTiming timing,
                                                           std::string* whyNoSound);
