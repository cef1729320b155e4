// The device across a lost and a regained output, on a fake output and a fake clock: silent real
// time in between, one change reported each way, and, with the real scheduler, every block heard
// in turn with no stale one.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "platform/audio/LiveSource.h"
#include "platform/audio/RecoveringLoopingDevice.h"
#include "tests/output/scheduler/FakeOscilloscope.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBytesPerSecond = 88200;
constexpr std::uint32_t kChunkBytes = 2048;  // one callback of a real output

Clock::time_point fakeNow{};

// An output that reads the loop only when the test says it played a chunk.
struct FakeOutputState {
  const std::atomic<std::int16_t>* samples = nullptr;
  std::uint32_t count = 0;
  std::uint64_t startedAt = 0;  // the fromByte it was started with
  std::uint64_t read = 0;
  std::uint32_t readIndex = 0;
  bool started = false;
  bool lost = false;
  bool open = false;
  double latencyMicros = 0.0;   // what it says lies between its count and the ear
  bool tellsWhenMoved = false;  // says when its count last moved
  Clock::time_point movedAt{};
  std::vector<std::pair<std::uint64_t, std::int16_t>> heard;  // (stream sample, value)

  void play(std::uint32_t bytes) {
    if (!open || !started || lost) return;
    for (std::uint32_t i = 0; i < bytes / 2; ++i) {
      heard.emplace_back(read / 2 + i, samples[readIndex].load(std::memory_order_relaxed));
      if (++readIndex == count) readIndex = 0;
    }
    read += bytes;
    movedAt = fakeNow;
  }
};

FakeOutputState output;
std::vector<bool> opensSucceed;  // the answers of the next openings, in order; then failures
int openings = 0;

// Closing an output can wait on a sound server that never answers (one that
// went away as the program closed): the fake's close then waits until the
// test lets it go.
struct HungClose {
  std::mutex mutex;
  std::condition_variable changed;
  bool hangs = false;
  int waiting = 0;  // closes not yet finished that waited

  // True when the close waited; it then calls finished() as its last step.
  bool pass() {
    std::unique_lock lock(mutex);
    if (!hangs) return false;
    ++waiting;
    changed.wait(lock, [&] { return !hangs; });
    return true;
  }
  void finished() {
    const std::lock_guard lock(mutex);
    --waiting;
    changed.notify_all();
  }
  // Lets every close waiting finish, and waits until they have.
  void release() {
    std::unique_lock lock(mutex);
    hangs = false;
    changed.notify_all();
    changed.wait(lock, [&] { return waiting == 0; });
  }
};
HungClose hungClose;

class FakeOutput final : public OutputStream {
 public:
  ~FakeOutput() override {
    const bool waited = hungClose.pass();
    output.open = false;
    if (waited) hungClose.finished();
  }
  void start(std::uint64_t fromByte) override {
    output.started = true;
    output.startedAt = output.read = fromByte;
    output.readIndex = std::uint32_t(fromByte / 2 % output.count);
  }
  void setWake(LoopingDeviceWake, std::uint32_t) override {}
  std::uint64_t readBytes() const override { return output.read; }
  bool lost() const override { return output.lost; }
  double latencyMicros() const override { return output.latencyMicros; }
  std::optional<Clock::time_point> countMovedAt() const override {
    if (!output.tellsWhenMoved) return std::nullopt;
    return output.movedAt;
  }
};

std::unique_ptr<OutputStream> openFake(std::string* why) {
  const bool succeeds = openings < int(opensSucceed.size()) && opensSucceed[openings];
  ++openings;
  if (!succeeds) {
    *why = "no output here";
    return nullptr;
  }
  // A fresh output on the same loop; what the earlier ones played stays on record.
  output.started = output.lost = false;
  output.open = true;
  return std::make_unique<FakeOutput>();
}

std::unique_ptr<LoopingDevice> openFakeDevice(std::string* why) {
  RecoveryTiming timing;
  timing.retryOnOwnThread = false;
  timing.closeWait = 100ms;
  return openRecoveringLoopingDevice(
      openFake, [] { return fakeNow; }, timing, why);
}

void reset(std::vector<bool> answers) {
  fakeNow = Clock::time_point{} + 1h;
  opensSucceed = std::move(answers);
  openings = 0;
  static std::array<std::atomic<std::int16_t>, 11025> ring;
  output = FakeOutputState{};
  output.samples = ring.data();
  output.count = std::uint32_t(ring.size());
}

std::uint64_t bytesIn(Clock::duration d) {
  return 2 * std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) *
         44100 / 1000000;
}

TEST(RecoveringLoopingDevice, LostOutputGoesOnSilentlyInRealTimeAndResumesWhereTheCountStands) {
  const struct {
    const char* what;
    bool reportLoss;  // the audio system says so; else the count only stops moving
    const char* reason;
  } cases[] = {
      {"removed", true, "the audio system reports that the output has gone"},
      {"stalled", false, "the audio output stopped playing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset({true, false, false, true});
    output.latencyMicros = 46'440.0;
    std::string why = "unset";
    auto device = openFakeDevice(&why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(device->latencyMicros(), 46'440.0) << "the output's own";
    std::string change;
    EXPECT_FALSE(device->soundChanged(&change));
    // Six seconds of playing, past the allowance given to a starting output.
    for (int i = 0; i < 6000; i += 23) {
      fakeNow += 23ms;
      output.play(kChunkBytes);
      ASSERT_EQ(device->playedBytes(), output.read);
    }
    const std::uint64_t atLoss = output.read;
    if (c.reportLoss) output.lost = true;
    // A stall takes the stall limit to be seen; the silent count then runs
    // from the moment the count stopped, so that it stands where real time
    // says, as it does when the loss is told at once.
    const auto noticeAfter = c.reportLoss ? 0ms : 1000ms;
    const Clock::time_point silentSince = fakeNow;
    fakeNow += noticeAfter;
    EXPECT_EQ(device->playedBytes(), atLoss + bytesIn(noticeAfter));
    ASSERT_TRUE(device->soundChanged(&change));
    EXPECT_EQ(change, c.reason);
    EXPECT_FALSE(output.open) << "the lost output is closed";
    EXPECT_EQ(openings, 1);
    // Silent real time: 88 200 bytes a second from the count at the loss, while the retries fail.
    for (int ms = 10; ms < 2900; ms += 10) {
      fakeNow += 10ms;
      ASSERT_EQ(device->playedBytes(), atLoss + bytesIn(fakeNow - silentSince)) << ms;
    }
    EXPECT_FALSE(device->soundChanged(&change)) << "the loss is told once";
    EXPECT_EQ(device->latencyMicros(), 0.0) << "the silent count is the clock itself";
    EXPECT_EQ(openings, 3) << "a retry a second";
    fakeNow += 110ms;  // three seconds: the third retry opens
    const std::uint64_t atReturn = *device->playedBytes();
    EXPECT_EQ(openings, 4);
    ASSERT_TRUE(output.open && output.started);
    EXPECT_EQ(output.startedAt, atReturn) << "the new output starts where the count stands";
    EXPECT_EQ(atReturn, atLoss + bytesIn(noticeAfter + 3s));
    ASSERT_TRUE(device->soundChanged(&change));
    EXPECT_EQ(change, "");
    EXPECT_FALSE(device->soundChanged(&change));
    EXPECT_EQ(device->latencyMicros(), 46'440.0) << "the new output's";
    fakeNow += 23ms;
    output.play(kChunkBytes);
    EXPECT_EQ(device->playedBytes(), atReturn + kChunkBytes);
    device->close();
    EXPECT_FALSE(output.open);
    EXPECT_EQ(device->playedBytes(), atReturn + kChunkBytes) << "the count stands once closed";
  }
}

TEST(RecoveringLoopingDevice, AStartingOutputIsGivenTimeAndNoOutputAtFirstRetriesToo) {
  // A server that takes its next blocks only seconds after the first is not a lost output.
  reset({true});
  std::string why;
  auto device = openFakeDevice(&why);
  output.play(kChunkBytes);
  fakeNow += 4s;
  EXPECT_EQ(device->playedBytes(), kChunkBytes);
  std::string change;
  EXPECT_FALSE(device->soundChanged(&change));
  fakeNow += 1s;
  EXPECT_EQ(device->playedBytes(), kChunkBytes + bytesIn(1s)) << "silent from the last move on";
  EXPECT_TRUE(device->soundChanged(&change)) << "five seconds without a move is a stall";

  // No output at first: the reason, silence from 0 in real time, and sound once a retry opens.
  reset({false, true});
  device = openFakeDevice(&why);
  EXPECT_EQ(why, "no output here");
  EXPECT_FALSE(device->soundChanged(&change)) << "the caller tells the first reason itself";
  fakeNow += 500ms;
  EXPECT_EQ(device->playedBytes(), bytesIn(500ms));
  fakeNow += 500ms;
  EXPECT_EQ(device->playedBytes(), bytesIn(1s));
  EXPECT_TRUE(output.started);
  EXPECT_EQ(output.startedAt, bytesIn(1s));
  EXPECT_TRUE(device->soundChanged(&change));
  EXPECT_EQ(change, "");
}

// An output lost while nobody asked (a modal dialog held the caller up) is
// seen late: the silent count then runs from the moment the output last
// played, as the output tells it, or else from the caller's last read.
TEST(RecoveringLoopingDevice, ALossSeenLateCountsFromWhenTheOutputLastPlayed) {
  for (const bool tells : {true, false}) {
    SCOPED_TRACE(tells ? "the output tells when it last moved" : "it does not");
    reset({true});
    output.tellsWhenMoved = tells;
    std::string why;
    auto device = openFakeDevice(&why);
    for (int i = 0; i < 300; ++i) {  // 6.9 s of sound, read at each chunk
      fakeNow += 23ms;
      output.play(kChunkBytes);
      device->playedBytes();
    }
    for (int i = 0; i < 100; ++i) {  // 2.3 s more, unread
      fakeNow += 23ms;
      output.play(kChunkBytes);
    }
    const Clock::time_point lastPlayed = fakeNow;
    const std::uint64_t atLoss = output.read;
    output.lost = true;
    fakeNow += 3s;  // the dialog stays another 3 s
    const std::uint64_t seen = *device->playedBytes();
    std::string change;
    ASSERT_TRUE(device->soundChanged(&change));
    // Without the output's word, the first read that saw the last count is the moment.
    EXPECT_EQ(seen, atLoss + bytesIn(fakeNow - (tells ? lastPlayed : fakeNow)));
  }
}

// Neither the device's close nor its retries wait for ever on an output whose
// close never returns: at the bound the device goes on (the program ends, or
// opens the next output) and the close is left to finish on its own.
TEST(RecoveringLoopingDevice, AnOutputThatNeverClosesHoldsUpNeitherTheCloseNorTheRetries) {
  for (const bool lostFirst : {false, true}) {
    SCOPED_TRACE(lostFirst ? "lost, then closed" : "closed while playing");
    reset({true, true});
    std::string why;
    auto device = openFakeDevice(&why);
    for (int i = 0; i < 10; ++i) {
      fakeNow += 23ms;
      output.play(kChunkBytes);
      device->playedBytes();
    }
    hungClose.hangs = true;
    if (lostFirst) {
      output.lost = true;
      auto losing = std::async(std::launch::async, [&] { return device->playedBytes(); });
      if (losing.wait_for(5s) != std::future_status::ready) {
        hungClose.release();
        FAIL() << "the loss waited for the lost output's close";
      }
      fakeNow += 1s;
      device->playedBytes();
      EXPECT_EQ(openings, 2) << "the retry opens while the lost output still closes";
      EXPECT_TRUE(output.started);
    }
    auto closing = std::async(std::launch::async, [&] { device->close(); });
    const bool closed = closing.wait_for(5s) == std::future_status::ready;
    {
      const std::lock_guard lock(hungClose.mutex);
      EXPECT_EQ(hungClose.waiting, lostFirst ? 2 : 1) << "each close is still waiting";
    }
    hungClose.release();
    closing.wait();
    EXPECT_TRUE(closed) << "the device's close waited for the output's";
  }
}

std::vector<std::int16_t> offlineRender(std::size_t blocks) {
  const std::string command =
      std::string(VIMBREL_RENDER_PATH) + " --blocks " + std::to_string(blocks) + " --output -";
  std::vector<std::int16_t> samples;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return samples;
  unsigned char pair[2];
  while (std::fread(pair, 1, 2, pipe) == 2)
    samples.push_back(std::int16_t(std::uint16_t(pair[0] | pair[1] << 8)));
  pclose(pipe);
  return samples;
}

}  // namespace

// No JACK server here: the scheduler takes the ring path.
std::unique_ptr<LiveOutput> openLiveOutput(LiveSource*, std::string* why) {
  *why = "no JACK server is running";
  return nullptr;
}

// The scheduler opens its device through this; here the recovering device on the fake output.
std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>* samples,
                                                 std::uint32_t count, std::string* whyNoSound) {
  output.samples = samples;
  output.count = count;
  return openFakeDevice(whyNoSound);
}

namespace {

// The real scheduler through a loss and a return: every sample heard is the one the engine
// rendered for that moment of the stream, so nothing stale is heard and the engine carried on
// in real time through the silence; the counters need no catching up.
TEST(RecoveringLoopingDevice, WithTheSchedulerEveryBlockHeardIsTheEnginesBlockForThatMoment) {
  reset({true, false, true});
  applyStartupDefaults();
  openOutput();
  ASSERT_EQ(outputProblem(), "");
  auto pass = [](Clock::duration step, bool play) {
    fakeNow += step;
    if (play) output.play(kChunkBytes);
    pumpOutput();
  };
  for (int i = 0; i < 300; ++i) pass(23ms, true);  // about 6.9 s of sound
  output.lost = true;
  for (int i = 0; i < 250; ++i) pass(10ms, false);  // 2.5 s of silence; the second retry opens
  EXPECT_EQ(openings, 3);
  EXPECT_EQ(outputProblem(), "");
  for (int i = 0; i < 200; ++i) pass(23ms, true);
  closeOutput();

  const std::uint64_t lastSample = output.heard.back().first;
  const std::vector<std::int16_t> render = offlineRender(lastSample / 2205 + 1);
  ASSERT_GT(render.size(), lastSample);
  std::size_t wrong = 0;
  std::uint64_t expectedNext = 0;
  std::size_t gaps = 0;
  for (const auto& [at, value] : output.heard) {
    if (at != expectedNext) ++gaps;  // the silence: the stream goes on from a later sample
    expectedNext = at + 1;
    // The ring's first turn is silence; then stream block n holds the engine's block n - 5.
    const std::int16_t expected = at < 5 * 2205 ? 0 : render[at - 5 * 2205];
    if (value != expected && wrong++ < 5)
      ADD_FAILURE() << "stream sample " << at << " is " << value << ", not " << expected;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(gaps, 1u) << "heard in one run before the loss and one after the return";
  std::size_t loud = 0;
  for (const auto& heard : output.heard) loud += heard.second != 0;
  EXPECT_GT(loud, 20000u) << "the default pattern sounds";
}

}  // namespace
