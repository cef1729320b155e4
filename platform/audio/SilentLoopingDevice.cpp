// The stand-in device when no audio output can be opened: plays nothing, keeps real time.
#include "platform/audio/SilentLoopingDevice.h"

#include <chrono>

namespace {

constexpr std::uint64_t kBytesPerSecond = 44100 * 2;  // what a real device would consume
constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;

class SilentLoopingDevice final : public LoopingDevice {
 public:
  SilentLoopingDevice() : start_(std::chrono::steady_clock::now()) {}

  std::optional<std::uint64_t> playedBytes() override {
    if (closed_) return closedAt_;
    return bytesSinceStart();
  }

  void close() override {
    if (closed_) return;
    closedAt_ = bytesSinceStart();
    closed_ = true;
  }

 private:
  std::uint64_t bytesSinceStart() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const auto ns =
        std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    // Whole seconds and the rest apart: ns x 88 200 would overflow 64 bits after 29 hours.
    return ns / kNanosecondsPerSecond * kBytesPerSecond +
           ns % kNanosecondsPerSecond * kBytesPerSecond / kNanosecondsPerSecond;
  }

  const std::chrono::steady_clock::time_point start_;
  bool closed_ = false;
  std::uint64_t closedAt_ = 0;
};

}  // namespace

std::unique_ptr<LoopingDevice> openSilentLoopingDevice() {
  return std::make_unique<SilentLoopingDevice>();
}
