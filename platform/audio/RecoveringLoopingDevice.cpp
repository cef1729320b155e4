// A looping device that outlives its audio output: silent real time while the output is gone,
// a retry every second, and playing resumed where the count stands once an output opens again.
#include "platform/audio/RecoveringLoopingDevice.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/SampleRate.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;

// Whole samples' bytes in elapsed real time at 44 100 samples a second.
std::uint64_t bytesIn(Clock::duration elapsed) {
  if (elapsed <= Clock::duration::zero()) return 0;
  const auto ns =
      std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  // Whole seconds and the rest apart: ns x 44 100 would overflow 64 bits after 4.8 days.
  const std::uint64_t samples = ns / kNanosecondsPerSecond * kSampleRate +
                                ns % kNanosecondsPerSecond * kSampleRate / kNanosecondsPerSecond;
  return 2 * samples;
}

// An output's close, waited for a bounded time; nothing is woken by it from here on.
void closeWithin(std::unique_ptr<OutputStream> stream, std::chrono::milliseconds limit) {
  if (!stream) return;
  stream->setWake(nullptr, 0);
  ::closeWithin(std::shared_ptr<void>(std::move(stream)), limit);
}

// What the retry thread and the device share. The thread closes the lost
// output first (waiting for that a bounded time), then opens a new one every
// retryEvery until one opens or the device closes.
struct Retry {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;      // the device is closing
  bool finished = false;  // the thread has returned
  std::unique_ptr<OutputStream> opened;

  static void run(const std::shared_ptr<Retry>& self, OutputStreamOpener open,
                  std::unique_ptr<OutputStream> lost, RecoveryTiming timing) {
    closeWithin(std::move(lost), timing.closeWait);
    const std::chrono::milliseconds every = timing.retryEvery;
    std::unique_lock lock(self->mutex);
    while (!self->changed.wait_for(lock, every, [&] { return self->stop; })) {
      lock.unlock();
      std::string why;
      std::unique_ptr<OutputStream> stream = open(&why);
      lock.lock();
      if (stream && !self->stop) {
        self->opened = std::move(stream);
        break;
      }
      if (stream) {
        lock.unlock();
        closeWithin(std::move(stream), timing.closeWait);
        lock.lock();
      }
    }
    self->finished = true;
    self->changed.notify_all();
  }
};

class RecoveringLoopingDevice final : public LoopingDevice {
 public:
  RecoveringLoopingDevice(OutputStreamOpener open, SteadyNow now, RecoveryTiming timing)
      : open_(std::move(open)), now_(std::move(now)), timing_(timing) {}
  ~RecoveringLoopingDevice() override { close(); }

  // The first opening, on the caller's thread.
  void begin(std::string* whyNoSound) {
    const Clock::time_point t = now_();
    std::string why;
    stream_ = open_(&why);
    if (stream_) {
      stream_->start(0);
      lastMove_ = startedAt_ = t;
      return;
    }
    *whyNoSound = why.empty() ? "the audio system gave no reason" : why;
    why_ = *whyNoSound;
    goSilent(t, t, nullptr);
  }

  std::optional<std::uint64_t> playedBytes() override {
    if (closed_) return lastBytes_;
    const Clock::time_point t = now_();
    if (stream_) {
      const std::uint64_t bytes = stream_->readBytes();
      if (bytes != lastBytes_) {
        lastBytes_ = bytes;
        lastMove_ = t;
      }
      if (stream_->lost())
        loseOutput(t, "the audio system reports that the output has gone");
      else if (t - lastMove_ >= timing_.stallLimit && t - startedAt_ >= timing_.startAllowance)
        loseOutput(t, "the audio output stopped playing");
      else
        return lastBytes_;
    }
    lastBytes_ = silentBytes(t);
    if (std::unique_ptr<OutputStream> stream = takeReopened(t)) resume(std::move(stream), t);
    return lastBytes_;
  }

  std::optional<std::uint64_t> heardBytes() override {
    if (closed_ || !stream_) return std::nullopt;  // the count is what is heard: nothing
    const std::optional<std::uint64_t> heard = stream_->heardBytes();
    if (!heard) return std::nullopt;
    lastHeard_ = std::max(lastHeard_, *heard);
    return lastHeard_;
  }

  // Silent, the count is the clock itself: nothing lies between it and the ear.
  double latencyMicros() override {
    return closed_ || !stream_ ? 0.0 : stream_->latencyMicros();
  }

  bool soundChanged(std::string* why) override {
    if (!changed_) return false;
    changed_ = false;
    *why = why_;
    return true;
  }

  void setWake(LoopingDeviceWake wake, std::uint32_t everyBytes) override {
    wake_ = wake;
    wakeEvery_ = everyBytes;
    if (stream_) stream_->setWake(wake, everyBytes);
  }

  void followClocks(const BlockClocks* clocks) override {
    clocks_ = clocks;
    if (stream_) stream_->followClocks(clocks);
  }

  bool wakes() const override { return stream_ != nullptr && wake_ != nullptr; }

  void close() override {
    if (closed_) return;
    if (stream_)
      lastBytes_ = std::max(lastBytes_, stream_->readBytes());
    else
      lastBytes_ = silentBytes(now_());
    closed_ = true;
    closeWithin(std::move(stream_), timing_.closeWait);
    stopRetrying();
  }

 private:
  // The count goes on in real time from the moment the output's count last
  // moved, not from the moment the loss is seen: an output that stood still
  // is only found out after the stall limit, and one lost while the caller
  // did not ask (a modal dialog) only afterwards; a server that stood still
  // (stopped, then continued) would otherwise bring the pattern back that
  // much behind real time, and behind everything else that kept playing. The
  // output's own moment where it tells one, else the moment a read saw the
  // count move.
  void loseOutput(Clock::time_point t, const char* why) {
    why_ = why;
    changed_ = true;
    Clock::time_point since = lastMove_;
    if (const std::optional<Clock::time_point> moved = stream_->countMovedAt())
      since = std::min(*moved, t);
    stream_->setWake(nullptr, 0);  // here, on the caller's thread, before it closes elsewhere
    goSilent(t, since, std::move(stream_));
  }

  // The count goes on from where it stood at `since`, in real time, while retries run.
  void goSilent(Clock::time_point t, Clock::time_point since, std::unique_ptr<OutputStream> lost) {
    silentFrom_ = lastBytes_;
    silentSince_ = since;
    nextRetry_ = t + timing_.retryEvery;
    if (!timing_.retryOnOwnThread) {
      closeWithin(std::move(lost), timing_.closeWait);  // the lost output closes right here
      return;
    }
    retry_ = std::make_shared<Retry>();
    retryThread_ = std::thread(&Retry::run, retry_, open_, std::move(lost), timing_);
  }

  std::uint64_t silentBytes(Clock::time_point t) const {
    return silentFrom_ + bytesIn(t - silentSince_);
  }

  std::unique_ptr<OutputStream> takeReopened(Clock::time_point t) {
    if (!timing_.retryOnOwnThread) {
      if (t < nextRetry_) return nullptr;
      nextRetry_ = t + timing_.retryEvery;
      std::string why;
      return open_(&why);
    }
    std::unique_ptr<OutputStream> stream;
    {
      const std::lock_guard lock(retry_->mutex);
      if (!retry_->opened) return nullptr;
      stream = std::move(retry_->opened);
    }
    retryThread_.join();  // it returns right after handing the output over
    retry_.reset();
    return stream;
  }

  // The new output reads the loop from where the silent count stands, so the
  // slots the scheduler rendered ahead for the silent count are heard in turn:
  // no block is heard twice and the engine carries on where it is.
  void resume(std::unique_ptr<OutputStream> stream, Clock::time_point t) {
    stream_ = std::move(stream);
    stream_->setWake(wake_, wakeEvery_);
    stream_->followClocks(clocks_);
    stream_->start(lastBytes_);
    lastMove_ = startedAt_ = t;
    why_.clear();
    changed_ = true;
  }

  void stopRetrying() {
    if (!retry_) return;
    std::unique_lock lock(retry_->mutex);
    retry_->stop = true;
    retry_->changed.notify_all();
    const bool finished =
        retry_->changed.wait_for(lock, timing_.closeWait, [&] { return retry_->finished; });
    // One opened just now and not yet taken closes as any other, within the bound.
    std::unique_ptr<OutputStream> opened = std::move(retry_->opened);
    lock.unlock();
    closeWithin(std::move(opened), timing_.closeWait);
    if (finished)
      retryThread_.join();
    else
      retryThread_.detach();  // it holds its own share of Retry and ends on its own
    retry_.reset();
  }

  const OutputStreamOpener open_;
  const SteadyNow now_;
  const RecoveryTiming timing_;
  LoopingDeviceWake wake_ = nullptr;
  std::uint32_t wakeEvery_ = 0;
  const BlockClocks* clocks_ = nullptr;

  std::unique_ptr<OutputStream> stream_;  // the output playing, or null while silent
  std::uint64_t lastBytes_ = 0;           // the count last reported
  std::uint64_t lastHeard_ = 0;           // the position heard last reported
  Clock::time_point lastMove_;            // when the output's count last moved
  Clock::time_point startedAt_;           // when the output started
  std::uint64_t silentFrom_ = 0;          // the count when the silence began
  Clock::time_point silentSince_;
  Clock::time_point nextRetry_;  // retries on the caller's thread only
  std::shared_ptr<Retry> retry_;
  std::thread retryThread_;
  std::string why_;
  bool changed_ = false;
  bool closed_ = false;
};

}  // namespace

bool closeWithin(std::shared_ptr<void> owner, std::chrono::milliseconds limit) {
  if (!owner) return true;
  struct Closing {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
  };
  auto closing = std::make_shared<Closing>();
  std::thread closer([closing, held = std::move(owner)]() mutable {
    held.reset();
    const std::lock_guard lock(closing->mutex);
    closing->closed = true;
    closing->done.notify_all();
  });
  std::unique_lock lock(closing->mutex);
  if (closing->done.wait_for(lock, limit, [&] { return closing->closed; })) {
    lock.unlock();
    closer.join();
    return true;
  }
  closer.detach();
  return false;
}

std::unique_ptr<LoopingDevice> openRecoveringLoopingDevice(OutputStreamOpener open, SteadyNow now,
                                                           RecoveryTiming timing,
                                                           std::string* whyNoSound) {
  whyNoSound->clear();
  auto device = std::make_unique<RecoveringLoopingDevice>(std::move(open), std::move(now), timing);
  device->begin(whyNoSound);
  return device;
}
