// The output ring's scheduler: plays the ring on a looping device and renders behind its position.
#include "output/OutputScheduler.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/StepClock.h"
#include "output/BlockRenderer.h"
#include "midi/MidiControl.h"
#include "output/LiveRenderer.h"
#include "output/Transport.h"
#include "panel/ControlNames.h"
#include "panel/PanelHandle.h"
#include "platform/audio/BlockClock.h"
#include "platform/audio/LiveSource.h"
#include "platform/audio/LoopingDevice.h"
#include "platform/audio/RecoveringLoopingDevice.h"

namespace {

std::unique_ptr<LoopingDevice> outputDevice;
std::string problem;
std::uint64_t lastPlayedBytes = 0;  // the count the last position read found

// The wait when a wake comes at each block's end: only a bound, in case a
// wake is missed, well within the 200 ms that a pass may be late.
constexpr int kWakeBoundMs = 100;
// The clock's wait until the next block's end, plus a little so that the
// block has surely finished; never more than a block, never a spin.
constexpr int kClockMarginMs = 1;

// The step grid of each slot's block, recorded as the block is rendered: the
// running light tells from it the step heard at any played byte, and a device
// that sends a clock places the clock's ticks by it.
BlockClocks outputClocks;
int litStep = -1;  // the step whose label the panel lights, -1 for none yet

OutputTimeline* timeline = nullptr;

// The grids again, by the number of the stream block in which each will be
// heard: the position heard may lag the played count by a device's period,
// into a block whose slot has been rendered anew.
struct HeardClock {
  std::uint64_t block = ~std::uint64_t(0);  // none
  BlockClock clock;
};
constexpr std::uint32_t kHeardClocks = 16;
HeardClock heardClocks[kHeardClocks];
std::uint64_t lastHeardBytes = 0;  // the position heard at the last pass

// Where the step clock stands in the count of steps since the pattern last
// began at its top, and the length of the step in play (the engine keeps only
// what is left of it).
std::uint32_t topCount = 0;
std::int64_t stepFromTop = 0;
std::uint32_t currentStepLength = 0;

// ---- The live path: under JACK the engine renders in the server's cycle, on
// its thread, and the pass only hands the window's changes over and shows
// what is heard. While the server is lost the pass renders the engine itself,
// unheard, in real time, as the ring path's silent count does.

// Shared with a closing client, which may still call it until its close ends.
std::shared_ptr<LiveRenderer> live;
std::unique_ptr<LiveOutput> liveOutput;
using SteadyClock = std::chrono::steady_clock;
// The ring path's timing: retry every second, a client whose cycles stopped
// for a second (past its first seconds) is lost, a close waits half a second.
const RecoveryTiming liveTiming;
SteadyClock::time_point liveRetry;      // when a lost client is opened again
SteadyClock::time_point liveStartedAt;  // when the client playing started
// Silent, the stream runs in real time from where it stood when its last period was rendered.
std::uint64_t silentFrom = 0;
SteadyClock::time_point silentSince;
float silentScratch[kBlockSamples];
// The steps as they began, newest last, to light the one heard.
constexpr std::uint32_t kLiveMarks = 64;
StepMark liveMarks[kLiveMarks];
std::uint64_t liveMarkCount = 0;
std::uint64_t liveHeard = 0;  // the stream sample heard at the last pass
std::int16_t liveScope[kBlockSamples];
std::uint32_t liveScopeFill = 0;
void (*liveWake)() = nullptr;
LiveSteering* liveSteering = nullptr;
TimelineSource* liveTimeline = nullptr;
bool transportLeadWanted = false;
// The MIDI input as it came, for its readers; the oldest give way.
constexpr std::uint64_t kMidiKept = 4096;
MidiInEvent midiKept[kMidiKept];
std::uint64_t midiWritten = 0, midiRead = 0;

void keepMidiInput() {
  MidiInEvent event;
  while (liveOutput && liveOutput->popMidiInput(&event)) {
    midiKept[midiWritten++ % kMidiKept] = event;
    if (midiWritten - midiRead > kMidiKept) midiRead = midiWritten - kMidiKept;
  }
}

bool ringPreferred = false;

// A client opened again on a thread of its own: a server that stands still
// keeps an opening waiting for as long as it stands, and the pass goes on
// meanwhile. What the thread opens waits, silent, for the pass to start it;
// once the pass no longer wants it the thread closes it itself.
struct LiveRejoin {
  std::mutex mutex;
  bool finished = false;
  bool abandoned = false;
  std::unique_ptr<LiveOutput> opened;
};
std::shared_ptr<LiveRejoin> rejoin;

void beginRejoin() {
  rejoin = std::make_shared<LiveRejoin>();
  std::thread([self = rejoin, source = live]() {
    std::string why;
    std::unique_ptr<LiveOutput> output = openLiveOutput(source.get(), &why);
    std::unique_lock lock(self->mutex);
    self->finished = true;
    if (self->abandoned) {
      lock.unlock();
      output.reset();  // closes here; the renderer it knew is held until then
      return;
    }
    self->opened = std::move(output);
  }).detach();
}

// The client the thread opened, once it has finished (null when none opened).
std::optional<std::unique_ptr<LiveOutput>> takeRejoined() {
  const std::lock_guard lock(rejoin->mutex);
  if (!rejoin->finished) return std::nullopt;
  return std::move(rejoin->opened);
}

void abandonRejoin() {
  if (!rejoin) return;
  std::unique_ptr<LiveOutput> opened;
  {
    const std::lock_guard lock(rejoin->mutex);
    rejoin->abandoned = true;
    opened = std::move(rejoin->opened);
  }
  closeWithin(std::shared_ptr<void>(std::move(opened)), liveTiming.closeWait);
  rejoin.reset();
}

// The client is closed on a thread of its own within closeWait, holding its
// renderer alive until the close ends; true when it ended in time.
bool closeLiveOutput(std::chrono::milliseconds limit) {
  if (!liveOutput) return true;
  liveOutput->wakeEvery(nullptr, 0);
  struct Closing {
    std::shared_ptr<LiveRenderer> source;
    std::unique_ptr<LiveOutput> output;  // destroyed first
  };
  return closeWithin(std::make_shared<Closing>(Closing{live, std::move(liveOutput)}), limit);
}

void startLive(std::unique_ptr<LiveOutput> output) {
  output->startAt(live->renderedSamples());
  liveOutput = std::move(output);
  liveStartedAt = SteadyClock::now();
  if (liveWake != nullptr) liveOutput->wakeEvery(liveWake, kBlockSamples);
  if (transportLeadWanted) liveOutput->leadTransport(true);
}

bool openLive() {
  if (ringPreferred) return false;
  auto renderer = std::make_shared<LiveRenderer>(globalEngine, outputPlaying());
  std::string why;
  std::unique_ptr<LiveOutput> output = openLiveOutput(renderer.get(), &why);
  if (!output) return false;
  live = std::move(renderer);
  live->setSteering(liveSteering);
  live->setMidi(&midiControl().link());
  live->setTimeline(liveTimeline);
  liveMarkCount = 0;
  liveHeard = 0;
  liveScopeFill = 0;
  startLive(std::move(output));
  return true;
}

// The render thread's engine becomes the drum machine's again, where it
// stood; unless the client's close outlasted its bound, and its cycles may
// still touch that engine: the program is ending then, and the window's
// engine stays as it was.
void closeLive() {
  abandonRejoin();
  if (closeLiveOutput(liveTiming.closeWait)) {
    globalEngine.running = live->engine().running;
    globalEngine.delayLine = live->engine().delayLine;
    globalEngine.nextStepLength = live->engine().nextStepLength;
  }
  live.reset();
}

void drainLive() {
  std::uint32_t n;
  while ((n = live->takeScope(liveScope + liveScopeFill, kBlockSamples - liveScopeFill)) > 0) {
    liveScopeFill += n;
    if (liveScopeFill < kBlockSamples) break;
    PnOscilloscopeStream(panelHandle, "oscilloscope", kBlockSamples, liveScope);
    liveScopeFill = 0;
  }
  StepMark mark;
  while (live->popStepMark(&mark)) liveMarks[liveMarkCount++ % kLiveMarks] = mark;
}

std::uint64_t samplesIn(SteadyClock::duration elapsed) {
  if (elapsed <= SteadyClock::duration::zero()) return 0;
  const auto ns = std::uint64_t(std::chrono::nanoseconds(elapsed).count());
  return ns / 1000000000 * kSampleRate + ns % 1000000000 * kSampleRate / 1000000000;
}

// No client plays: the engine renders unheard up to where real time says,
// exactly as the render thread would have (the same cycles' work in other
// lengths gives the same samples), so that the samples heard after a rejoin
// are those an uninterrupted render gives there. The scope and the light go on.
void renderSilently() {
  const std::uint64_t until = silentFrom + samplesIn(SteadyClock::now() - silentSince);
  while (live->renderedSamples() < until) {
    const std::uint64_t left = until - live->renderedSamples();
    const auto n = std::uint32_t(left < kBlockSamples ? left : kBlockSamples);
    LiveCycle cycle;
    cycle.firstSample = live->renderedSamples();
    cycle.nanos =
        std::chrono::nanoseconds(SteadyClock::now().time_since_epoch()).count();
    live->cycleStarts(cycle);
    live->render(silentScratch, n);
    MidiClockEvent clock[256];
    while (live->clockEvents(clock, 256) > 0) {
    }  // no port to send it on
    drainLive();
  }
  liveHeard = until;
}

// The client is lost: its server went away, or stood still for the stall
// limit (a server stopped and continued would otherwise bring the pattern
// back that much behind real time). The engine goes on unheard from the
// moment of the last period it rendered.
void loseLive(SteadyClock::time_point now, const char* why) {
  SteadyClock::time_point since = liveOutput->countMovedAt().value_or(liveStartedAt);
  if (since > now) since = now;
  if (!liveOutput->letGoOfSource(liveTiming.closeWait)) {
    // A cycle hung inside the renderer: it goes with the client, and a new
    // one carries on from the window's engine.
    closeLiveOutput(std::chrono::milliseconds(0));
    abandonRejoin();
    live = std::make_shared<LiveRenderer>(globalEngine, outputPlaying());
    live->setSteering(liveSteering);
    live->setTimeline(liveTimeline);
    // The MIDI link stays with the hung renderer, whose cycle may yet
    // touch it: the controller's messages are not decided until the next start.
    liveMarkCount = 0;
  } else {
    closeLiveOutput(std::chrono::milliseconds(0));  // finishes on its own thread
  }
  silentFrom = live->renderedSamples();
  silentSince = since;
  problem = why;
  std::fprintf(stderr,
               "Vimbrel 2: lost the audio output (%s); playing silently and trying to join it "
               "again every second.\n",
               problem.c_str());
  liveRetry = now + liveTiming.retryEvery;
}

// A lost server is joined again every second, under the same client name;
// the engine runs on unheard meanwhile and the new client plays from where
// real time says, however long its opening took.
void followLiveLoss() {
  const SteadyClock::time_point now = SteadyClock::now();
  if (liveOutput) {
    if (liveOutput->outputLost()) {
      loseLive(now, "the JACK server went away");
    } else if (now - liveStartedAt >= liveTiming.startAllowance &&
               now - liveOutput->countMovedAt().value_or(liveStartedAt) >=
                   liveTiming.stallLimit) {
      loseLive(now, "the JACK server stopped running the drum machine");
    }
    if (liveOutput) return;
  }
  renderSilently();
  if (!rejoin) {
    if (now >= liveRetry) beginRejoin();
    return;
  }
  std::optional<std::unique_ptr<LiveOutput>> output = takeRejoined();
  if (!output) return;
  rejoin.reset();
  liveRetry = now + liveTiming.retryEvery;
  if (!*output) return;
  renderSilently();
  startLive(std::move(*output));
  problem.clear();
  std::fputs("Vimbrel 2: the audio output is back; playing with sound again.\n", stderr);
}

void lightHeardStep() {
  // The newest step begun by the sample heard: the light counts the playback latency.
  for (std::uint64_t i = liveMarkCount; i > 0 && i + kLiveMarks > liveMarkCount; --i) {
    const StepMark& m = liveMarks[(i - 1) % kLiveMarks];
    if (m.sample > liveHeard) continue;
    if (m.step != litStep) {
      litStep = m.step;
      PnHighlight(panelHandle, stepLabelName(litStep));
    }
    break;
  }
}

void pumpLive() {
  live->publish(globalEngine);
  keepMidiInput();
  followLiveLoss();
  drainLive();
  if (liveOutput) {
    const std::optional<std::uint64_t> heard = liveOutput->heardSample();
    if (!heard) return;
    liveHeard = *heard;
  }
  lightHeardStep();
}

// Milliseconds until the next step begins to be heard, as far as it is known.
int liveWaitMilliseconds(int wait) {
  std::uint64_t next = 0;
  for (std::uint64_t i = liveMarkCount; i > 0 && i + kLiveMarks > liveMarkCount; --i) {
    const StepMark& m = liveMarks[(i - 1) % kLiveMarks];
    if (m.sample <= liveHeard) {
      if (next == 0 && outputPlaying()) next = m.sample + stepLength(Master.bpm);
      break;
    }
    next = m.sample;
  }
  if (next <= liveHeard) return wait;
  const std::uint64_t samplesPerMs = kSampleRate / 1000;
  const int stepWait = int((next - liveHeard + samplesPerMs - 1) / samplesPerMs);
  return stepWait < wait ? (stepWait > 0 ? stepWait : 1) : wait;
}

std::optional<std::uint64_t> playedBytes() {
  if (!outputDevice) return std::nullopt;
  const std::optional<std::uint64_t> bytes = outputDevice->playedBytes();
  if (bytes) {
    lastPlayedBytes = *bytes;
    if (timeline) timeline->positionRead(*bytes / 2, outputDevice->latencyMicros());
  }
  return bytes;
}

// The block playing, as the value of the counters that stands for it. The
// device's count is 64 bits wide, so no block number ever falls back when a
// 32-bit byte count would wrap (after 13.5 hours).
std::uint32_t blockOf(std::uint64_t bytes) {
  return std::uint32_t(bytes / kBlockBytes % kBlockCounterWrap);
}

std::optional<std::uint32_t> playBlock() {
  const std::optional<std::uint64_t> bytes = playedBytes();
  if (!bytes) return std::nullopt;
  return blockOf(*bytes);
}

// The stream block in which the device will next play slot renderedBlocks mod
// 5, while it plays block `playing` (in both counts): the next turn of that
// slot, or this one when the pass is so late that the device is in it now.
std::uint64_t blockHeard(std::uint64_t playing, std::uint32_t playingCounter) {
  const std::uint64_t behind =
      (std::uint64_t(playingCounter) + kBlockCounterWrap - renderedBlocks) % kBlockCounterWrap;
  return playing - behind + kRingSlots * ((behind + kRingSlots - 1) / kRingSlots);
}

// Records the grid of the block about to be rendered into slot, and moves
// the step count on over the steps that will begin in it.
void recordBlockClock(std::uint32_t slot, std::uint64_t heardIn) {
  // A clock moved by someone else (a test, a transport locked to another
  // clock) is a jump forward to where it now stands.
  const int counted = int((stepFromTop % kSteps + kSteps) % kSteps);
  if (counted != currentStep) {
    stepFromTop += (currentStep - counted + kSteps) % kSteps;
    currentStepLength = samplesToNextStep;
  }
  BlockClock clock;
  clock.patternStep = std::uint32_t(currentStep);
  clock.sounding = true;
  clock.top = topCount;
  clock.step = stepFromTop;
  clock.samplesInStep = samplesLeftInStep(globalEngine);
  clock.stepLength = currentStepLength;
  // The tempo holds for the whole block: the panel changes it between passes.
  // A step given a length of its own (a transport locked to another clock)
  // can only be the first to begin.
  clock.nextLength = stepLength(Master.bpm);
  clock.firstLength =
      globalEngine.nextStepLength != 0 ? globalEngine.nextStepLength : clock.nextLength;
  outputClocks.write(slot, clock);
  heardClocks[heardIn % kHeardClocks] = {heardIn, clock};
  if (clock.samplesInStep < kBlockSamples) {
    const std::uint32_t afterFirst = clock.samplesInStep + clock.firstLength;
    stepFromTop += 1;
    currentStepLength = clock.firstLength;
    if (afterFirst < kBlockSamples) {
      stepFromTop += 1 + (kBlockSamples - 1 - afterFirst) / clock.nextLength;
      currentStepLength = clock.nextLength;
    }
  }
}

// The grid of the block heard at a byte of the stream, if that block sounds.
const BlockClock* clockHeardAt(std::uint64_t bytes) {
  const HeardClock& h = heardClocks[bytes / kBlockBytes % kHeardClocks];
  if (h.block != bytes / kBlockBytes || !h.clock.sounding) return nullptr;
  return &h.clock;
}

// How many steps begin up to sample `sample` of a block, and the sample of the
// block where the next one begins.
std::int64_t stepsBegunBy(const BlockClock& c, std::uint64_t sample, std::uint64_t* nextStart) {
  std::int64_t step = 0;
  const std::uint64_t first = c.samplesInStep;
  const std::uint64_t later = first + c.firstLength;
  if (sample < first) {
    *nextStart = first;
    return step;
  }
  if (sample < later) {
    *nextStart = later;
    return step + 1;
  }
  const std::uint64_t n = (sample - later) / c.nextLength;
  *nextStart = later + (n + 1) * c.nextLength;
  return step + 2 + std::int64_t(n);
}

// Lights the step heard at a byte of the stream; while the block heard holds
// silence (stopped, paused), the light stays where it was.
void showStepHeard(std::uint64_t bytes) {
  const BlockClock* heard = clockHeardAt(bytes);
  if (heard == nullptr) return;
  std::uint64_t nextStart = 0;
  const std::int64_t begun = stepsBegunBy(*heard, bytes % kBlockBytes / 2, &nextStart);
  const int lit = int((std::int64_t(heard->patternStep) + begun) % kSteps);
  if (lit == litStep) return;
  litStep = lit;
  PnHighlight(panelHandle, stepLabelName(lit));
}

// Says once on stderr when the sound stops or comes back. The device keeps its
// count going in real time while there is no sound and resumes reading the
// ring where the count stands, so the counters need nothing: every pass
// renders as before, and no block is heard twice or out of turn.
void noticeSoundChange() {
  std::string why;
  if (!outputDevice->soundChanged(&why)) return;
  if (why.empty())
    std::fputs("Vimbrel 2: the audio output is back; playing with sound again.\n", stderr);
  else
    std::fprintf(stderr,
                 "Vimbrel 2: lost the audio output (%s); playing silently and trying to open "
                 "it again every second.\n",
                 why.c_str());
  problem = why;
}

std::uint32_t nextBlock(std::uint32_t block) {
  return block + 1 == kBlockCounterWrap ? 0 : block + 1;
}

}  // namespace

void openOutput() {
  litStep = -1;  // nothing lit until the first rendered block is heard
  outputClocks.clear();
  for (HeardClock& h : heardClocks) h = HeardClock{};
  lastHeardBytes = 0;
  // Playing from start-up is playing from the top.
  topCount = 1;
  stepFromTop = currentStep;
  currentStepLength = samplesToNextStep;
  if (openLive()) {
    problem.clear();
    return;
  }
  outputDevice = openLoopingDevice(outputRing, kRingSamples, &problem);
  outputDevice->followClocks(&outputClocks);
  if (!problem.empty())
    std::fprintf(stderr, "Vimbrel 2: no audio output (%s); playing silently.\n", problem.c_str());
}

void pumpOutput() {
  if (live) {
    pumpLive();
    return;
  }
  const std::optional<std::uint64_t> bytes = playedBytes();
  if (!bytes) return;
  const std::uint32_t playing = blockOf(*bytes);
  noticeSoundChange();
  // Every finished block is streamed while its slot still holds what was
  // played; only then are the slots rewritten.
  std::int16_t scope[kBlockSamples];
  while (scopedBlocks != playing) {
    copyRingSlot(scopedBlocks % kRingSlots, scope);
    PnOscilloscopeStream(panelHandle, "oscilloscope", kBlockSamples, scope);
    scopedBlocks = nextBlock(scopedBlocks);
  }
  // Stopped, the engine stands still and the ring stays silent: the counters
  // only follow the device, as after a pause.
  if (!outputPlaying()) renderedBlocks = playing;
  while (renderedBlocks != playing) {
    const std::uint64_t heardIn = blockHeard(*bytes / kBlockBytes, playing);
    if (timeline) timeline->blockStarts(heardIn * kBlockSamples);
    refreshVoiceRates();
    recordBlockClock(renderedBlocks % kRingSlots, heardIn);
    renderBlock();
    if (renderedBlocks == kBlockCounterWrap) renderedBlocks = 0;
  }
  // Where the device can tell, the light follows what is heard between its
  // reports rather than the count it last reported.
  lastHeardBytes = outputDevice->heardBytes().value_or(*bytes);
  showStepHeard(lastHeardBytes);
}

void pauseOutput(int pause) {
  if (live) {
    // The sound stops at the next cycle and carries on from the same sample;
    // stopped, it stays so until Play.
    if (pause != 0)
      live->order({LiveCommand::kStop, 0});
    else if (outputPlaying())
      live->order({LiveCommand::kPlay, 0});
    return;
  }
  if (pause != 0) {
    for (auto& sample : outputRing) sample.store(0, std::memory_order_relaxed);
    outputClocks.silenceAll();
    for (HeardClock& h : heardClocks) h.clock.sounding = false;
    return;
  }
  const std::optional<std::uint32_t> playing = playBlock();
  if (!playing) return;
  scopedBlocks = *playing;
  renderedBlocks = *playing;
}

void markPatternTop(bool order) {
  if (live && order) live->order({LiveCommand::kPlayFromTop, 0});
  ++topCount;
  stepFromTop = currentStep - kSteps;  // -1 when the clock stands just before step 0
  currentStepLength = samplesToNextStep;
}

void putLiveInLine(std::uint32_t stamp, bool playing) {
  if (live && live->ordersQueued() != stamp)
    live->order({playing ? LiveCommand::kPlay : LiveCommand::kStop, 0});
}

void setOutputWake(void (*wake)()) {
  if (outputDevice) outputDevice->setWake(wake, kBlockBytes);
  liveWake = wake;
  if (liveOutput) liveOutput->wakeEvery(wake, kBlockSamples);
}

int outputWaitMilliseconds() {
  constexpr std::uint64_t kBytesPerMs =
      2 * kSampleRate / 1000;  // 88.2, rounded down: never too soon
  int wait = kWakeBoundMs;
  if (live) return liveWaitMilliseconds(wait);
  if (outputDevice && !outputDevice->wakes()) {
    const std::uint64_t toBlockEnd = kBlockBytes - lastPlayedBytes % kBlockBytes;
    wait = int(toBlockEnd / kBytesPerMs) + kClockMarginMs;
  }
  // Back when the next step is heard, so that the light moves with it.
  if (const BlockClock* heard = clockHeardAt(lastHeardBytes)) {
    std::uint64_t nextStart = 0;
    stepsBegunBy(*heard, lastHeardBytes % kBlockBytes / 2, &nextStart);
    const std::uint64_t nextByte = lastHeardBytes / kBlockBytes * kBlockBytes + 2 * nextStart;
    const std::uint64_t toStep = nextByte - lastHeardBytes;
    // Rounded up, so that the pass comes just after the step's first sample.
    const int stepWait = int((toStep + kBytesPerMs - 1) / kBytesPerMs);
    if (stepWait < wait) wait = stepWait > 0 ? stepWait : 1;
  }
  return wait;
}

void closeOutput() {
  if (live) closeLive();
  if (!outputDevice) return;
  outputDevice->close();
  outputDevice.reset();
}

const std::string& outputProblem() { return problem; }

void setOutputTimeline(OutputTimeline* told) { timeline = told; }

void setLiveSteering(LiveSteering* steering) {
  liveSteering = steering;
  if (live) live->setSteering(steering);
}

void setLiveTimeline(TimelineSource* source) {
  liveTimeline = source;
  if (live) live->setTimeline(source);
}

double followedTempo() { return live ? live->followedTempo() : 0.0; }

bool followedRolling() { return live && live->followedRolling(); }

void rollLiveTransport(bool roll) {
  if (liveOutput) liveOutput->rollTransport(roll);
}

void locateLiveTransport(std::uint64_t frame) {
  if (liveOutput) liveOutput->locateTransport(frame);
}

bool leadLiveTransport(bool lead) {
  transportLeadWanted = lead;
  return liveOutput && liveOutput->leadTransport(lead);
}

bool outputIsLive() { return live != nullptr; }

void preferRingOutput(bool ring) { ringPreferred = ring; }

bool takeMidiInput(MidiInEvent* event) {
  keepMidiInput();
  if (midiRead == midiWritten) return false;
  *event = midiKept[midiRead++ % kMidiKept];
  return true;
}
