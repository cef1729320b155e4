// A looping device whose played count the test sets, standing in for the audio output.
#include "tests/output/scheduler/FakeLoopingDevice.h"

#include <memory>

#include "platform/audio/LiveSource.h"
#include "platform/audio/LoopingDevice.h"

// Opening a device records the sample buffer it is given, and the device's methods then answer
// from and write to this one global, so a test steers playback by changing it between passes.
FakeDeviceState fakeDevice;

namespace {

class FakeLoopingDevice final : public LoopingDevice {
 public:
  std::optional<std::uint64_t> playedBytes() override { return fakeDevice.playedBytes; }
  std::optional<std::uint64_t> heardBytes() override { return fakeDevice.heardBytes; }
  bool wakes() const override { return fakeDevice.wakes; }
  void followClocks(const BlockClocks* clocks) override { fakeDevice.clocks = clocks; }
  void close() override { ++fakeDevice.closes; }
};

}  // namespace

// No JACK server here: the ring path, as without one.
std::unique_ptr<LiveOutput> openLiveOutput(LiveSource*, std::string* why) {
  *why = "no JACK server is running";
  return nullptr;
}

std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>* samples,
                                                 std::uint32_t count, std::string* whyNoSound) {
  fakeDevice.samples = samples;
  fakeDevice.count = count;
  // Opening resets nothing: both counts run on across reopenings until a test assigns a fresh
  // state.
  ++fakeDevice.opens;
  *whyNoSound = fakeDevice.whyNoSound;
  // A device comes back even when a reason for no sound was given, so passes still have a count to
  // follow.
  return std::make_unique<FakeLoopingDevice>();
}
