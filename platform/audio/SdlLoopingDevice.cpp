// The audio output on SDL2: SDL's audio thread copies the looping buffer out, turn after turn.
#include "platform/audio/SdlLoopingDevice.h"

#include "platform/audio/TimedCount.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cassert>
#include <chrono>
#include <cstring>

#include "common/SampleRate.h"

namespace {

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

std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class SdlOutputStream final : public OutputStream {
 public:
  SdlOutputStream(const std::atomic<std::int16_t>* samples, std::uint32_t count)
      : samples_(samples), count_(count) {
    assert(samples != nullptr && count > 0 && "the device needs a buffer to loop");
  }
  ~SdlOutputStream() override {
    if (device_ != 0) {
      // Waits for the audio thread to end, so the buffer is free once this returns.
      SDL_CloseAudioDevice(device_);
    }
    if (subsystemUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlOutputStream(const SdlOutputStream&) = delete;
  SdlOutputStream& operator=(const SdlOutputStream&) = delete;

  // Returns false with SDL's reason when no output could be opened.
  bool open(std::string* why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      *why = SDL_GetError();
      return false;
    }
    subsystemUp_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = int(kSampleRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kChunkSamples;
    wanted.callback = &SdlOutputStream::fill;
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
      return false;
    }
    return true;
  }

  void start(std::uint64_t fromByte) override {
    // The audio thread is paused, so these are not read concurrently yet; the
    // unpause below publishes them to it.
    readIndex_ = std::uint32_t(fromByte / 2 % count_);
    readBytes_ = fromByte;
    played_.store(fromByte, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
  }

  void setWake(LoopingDeviceWake wake, std::uint32_t everyBytes) override {
    wakeEvery_.store(everyBytes, std::memory_order_relaxed);
    wake_.store(wake, std::memory_order_release);
  }

  std::uint64_t readBytes() const override { return played_.load(std::memory_order_acquire); }

  bool lost() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

  // The count goes on in real time from when the callback published it, as
  // the sound server plays, up to the chunk the callback read.
  std::optional<std::uint64_t> heardBytes() const override {
    std::uint64_t bytes = 0;
    std::int64_t at = 0;
    if (!reported_.read(&bytes, &at)) return std::nullopt;
    const std::int64_t elapsed = nowNanoseconds() - at;
    std::uint64_t more = elapsed > 0 ? 2 * (std::uint64_t(elapsed) * kSampleRate / 1000000000) : 0;
    if (more > 2 * kChunkSamples) more = 2 * kChunkSamples;
    return bytes + more;
  }

 private:
  // On SDL's audio thread. Copies the next len bytes of the loop, then
  // publishes the count, and wakes the caller when it passes a block's end.
  static void SDLCALL fill(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlOutputStream*>(user);
    const std::uint32_t samples = std::uint32_t(len) / 2;
    std::uint32_t at = self->readIndex_;
    for (std::uint32_t i = 0; i < samples; ++i) {
      const std::int16_t v = self->samples_[at].load(std::memory_order_relaxed);
      std::memcpy(stream + 2 * i, &v, 2);
      if (++at == self->count_) at = 0;
    }
    self->readIndex_ = at;
    // The sound server asks for a chunk when it is about to play out the one
    // before; what it holds of that one is as good as played. So the count is
    // the start of the chunk just read: it never runs ahead of the reading,
    // and the reading is never more than one chunk ahead of it.
    const std::uint64_t before = self->readBytes_;
    self->readBytes_ = before + 2 * samples;
    const std::uint64_t played = self->played_.load(std::memory_order_relaxed);
    // The time first: whoever sees the new count sees when it was reached.
    self->reported_.write(before, nowNanoseconds());
    self->played_.store(before, std::memory_order_release);
    const LoopingDeviceWake wake = self->wake_.load(std::memory_order_acquire);
    const std::uint32_t every = self->wakeEvery_.load(std::memory_order_relaxed);
    if (wake != nullptr && every != 0 && before / every != played / every) wake();
  }

  const std::atomic<std::int16_t>* const samples_;
  const std::uint32_t count_;
  std::uint32_t readIndex_ = 0;           // audio thread only, once playing
  std::uint64_t readBytes_ = 0;           // audio thread only, once playing
  std::atomic<std::uint64_t> played_{0};  // the count, published after the reading
  TimedCount reported_;                   // the count again, with when it was published
  std::atomic<LoopingDeviceWake> wake_{nullptr};
  std::atomic<std::uint32_t> wakeEvery_{0};
  SDL_AudioDeviceID device_ = 0;
  bool subsystemUp_ = false;
};

}  // namespace

std::unique_ptr<OutputStream> openSdlOutputStream(const std::atomic<std::int16_t>* samples,
                                                  std::uint32_t count, std::string* why) {
  // SDL would otherwise turn SIGINT and SIGTERM into a quit event that nobody
  // reads; the program ends on them as on a closed window (see the panel).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Names in the desktop's mixer; a user's environment variables still win.
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kAppName);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Drum machine");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "Music");
  auto stream = std::make_unique<SdlOutputStream>(samples, count);
  if (!stream->open(why)) {
    if (why->empty()) *why = "the audio system gave no reason";
    return nullptr;
  }
  return stream;
}
