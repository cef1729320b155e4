// The choice of audio output: a JACK client when a JACK server answers, else SDL's default output.
#include "platform/audio/LoopingDevice.h"

#include <chrono>
#include <memory>
#include <utility>

#include "platform/audio/JackLoopingDevice.h"
#include "platform/audio/RecoveringLoopingDevice.h"
#include "platform/audio/SdlLoopingDevice.h"

std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>* samples,
                                                 std::uint32_t count, std::string* whyNoSound) {
  const auto now = [] { return std::chrono::steady_clock::now(); };
  // Asked once, at start: a drum machine that began in the JACK graph stays
  // there, and one lost server is waited for (and retried) like a lost sound
  // server, not swapped for another output behind the user's back.
  std::string whyNoJack;
  std::unique_ptr<OutputStream> jack = openJackOutputStream(samples, count, &whyNoJack);
  if (jack) {
    return openRecoveringLoopingDevice(
        [samples, count, first = std::make_shared<std::unique_ptr<OutputStream>>(std::move(jack))](
            std::string* why) -> std::unique_ptr<OutputStream> {
          if (*first) return std::move(*first);  // the client that answered above
          return openJackOutputStream(samples, count, why);
        },
        now, RecoveryTiming{}, whyNoSound);
  }
  return openRecoveringLoopingDevice(
      [samples, count](std::string* why) { return openSdlOutputStream(samples, count, why); }, now,
      RecoveryTiming{}, whyNoSound);
}

std::unique_ptr<LiveOutput> openLiveOutput(LiveSource* source, std::string* why) {
  return openJackLiveOutput(source, why);
}
