// The looping audio device on SDL2: SDL's audio thread copies the buffer out, turn after turn.
#include <SDL.h>
#include <dlfcn.h>

#include <cassert>
#include <cstring>

#include "platform/audio/LoopingDevice.h"
#include "platform/audio/SilentLoopingDevice.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr Uint16 kChunkSamples = kSdlChunkSamples;
constexpr const char* kAppName = "Vimbrel 2";

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the audio thread must never wait on the played count");

// On a machine without a sound server or card, ALSA prints several lines of its
// own while SDL tries it; SDL's error already says why, once. ALSA is loaded
// by SDL, if at all, so its error hook is looked up in the running process and
// swallowed only while the device opens.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

class QuietAlsa {
 public:
  QuietAlsa() {
    library_ = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (library_ != nullptr)
      setHandler_ =
          reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(library_, "snd_lib_error_set_handler"));
    if (setHandler_ != nullptr) setHandler_(&dropAlsaMessage);
  }
  ~QuietAlsa() {
    if (setHandler_ != nullptr) setHandler_(nullptr);  // ALSA's own printing again
    if (library_ != nullptr) dlclose(library_);
  }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  void* library_ = nullptr;
  int (*setHandler_)(AlsaErrorHandler) = nullptr;
};

class SdlLoopingDevice final : public LoopingDevice {
 public:
  SdlLoopingDevice(const std::atomic<std::int16_t>* samples, std::uint32_t count)
      : samples_(samples), count_(count) {
    assert(samples != nullptr && count > 0 && "the device needs a buffer to loop");
  }
  ~SdlLoopingDevice() override { close(); }

  // Returns false with SDL's reason when no output could be opened.
  bool open(std::string* why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      *why = SDL_GetError();
      return false;
    }
    subsystemUp_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kChunkSamples;
    wanted.callback = &SdlLoopingDevice::fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts when the hardware differs, so our
    // callback always sees exactly 16-bit mono at 44 100 Hz.
    {
      const QuietAlsa quiet;
      device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    }
    if (device_ == 0) {
      *why = SDL_GetError();
      close();
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  std::optional<std::uint64_t> playedBytes() override {
    return readBytes_.load(std::memory_order_acquire);
  }

  void close() override {
    if (device_ != 0) {
      // Waits for the audio thread to end, so the buffer is free once this returns.
      SDL_CloseAudioDevice(device_);
      device_ = 0;
    }
    if (subsystemUp_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      subsystemUp_ = false;
    }
  }

 private:
  // On SDL's audio thread. Copies the next len bytes of the loop, then publishes
  // them as played: the count never runs ahead of this reading, and the reading
  // is never more than one chunk ahead of the count.
  static void SDLCALL fill(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlLoopingDevice*>(user);
    const std::uint32_t samples = std::uint32_t(len) / 2;
    std::uint32_t at = self->readIndex_;
    for (std::uint32_t i = 0; i < samples; ++i) {
      const std::int16_t v = self->samples_[at].load(std::memory_order_relaxed);
      std::memcpy(stream + 2 * i, &v, 2);
      if (++at == self->count_) at = 0;
    }
    self->readIndex_ = at;
    const std::uint64_t read = self->readBytes_.load(std::memory_order_relaxed) + 2 * samples;
    self->readBytes_.store(read, std::memory_order_release);
  }

  const std::atomic<std::int16_t>* const samples_;
  const std::uint32_t count_;
  std::uint32_t readIndex_ = 0;  // audio thread only, once playing
  std::atomic<std::uint64_t> readBytes_{0};
  SDL_AudioDeviceID device_ = 0;
  bool subsystemUp_ = false;
};

}  // namespace

std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>* samples,
                                                 std::uint32_t count, std::string* whyNoSound) {
  whyNoSound->clear();
  // Names in the desktop's mixer; a user's environment variables still win.
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kAppName);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Drum machine");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "Music");
  auto device = std::make_unique<SdlLoopingDevice>(samples, count);
  std::string why;
  if (device->open(&why)) return device;
  *whyNoSound = why.empty() ? "the audio system gave no reason" : why;
  return openSilentLoopingDevice();
}
