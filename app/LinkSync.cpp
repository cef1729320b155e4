// The drum machine in a shared tempo session on the network: Link on and off, the tempo both ways,
// the steps on the session's beat grid, start and stop shared.
#include "app/LinkSync.h"

#include "app/LeadChoice.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/EngineState.h"
#include "output/BeatGrid.h"
#include "output/LiveRenderer.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "panel/PanelHandle.h"
#include "platform/sync/LinkSession.h"

namespace {
// What a session starts with when the BPM field holds no tempo to offer.
constexpr double kFallbackTempo = 120.0;
// A start the drum machine gives the session is set this far ahead: the
// first block rendered after Play is heard 200 to 250 ms later; on the live
// path, the next cycle after Play is heard within a period or two.
constexpr std::int64_t kStartLeadMicros = 250'000;
constexpr std::int64_t kLiveStartLeadMicros = 25'000;

std::int64_t startLead() { return outputIsLive() ? kLiveStartLeadMicros : kStartLeadMicros; }

std::unique_ptr<LinkSession> session;  // made when Link is first turned on
bool on = false;
std::uint32_t exchangedBpm = 0;  // the bits of the tempo last sent or taken
std::size_t shownPeers = 0;
// The session's start or stop as last seen or sent: whether it plays and since when.
bool sessionPlaying = false;
std::int64_t sessionPlayingMicros = 0;
HeardClock heard;
StepLock lock;

bool offerable(float bpm) { return std::isfinite(bpm) && bpm > 0.0f; }

// The session's tempo as the BPM field takes it. Peers send a tempo as whole
// microseconds a beat, so 90 arrives as 89.99995: to a thousandth of a beat a
// minute it is 90 again, and Save writes what the user set. The steps follow
// the session's own grid, so nothing drifts by it.
float shownTempo(double tempo) { return float(std::round(tempo * 1000.0) / 1000.0); }

void showState() { PnShowLink(panelHandle, on ? 1 : 0, unsigned(on ? shownPeers : 0)); }

// The BPM field holds 1 to 300; a session can go to 999. The drum machine
// plays the session's tempo all the same (the field's record holds it, and
// Save writes it), and where the field cannot show it, the strip's word says
// it ("400 BPM \u00b7 1 PEER") and the field dims its end, reading the true
// tempo to screen readers, so that nothing says 300 while 400 plays.
constexpr float kFieldLowest = 1.0f, kFieldHighest = 300.0f;
void showBeyondField(float bpm) {
  const bool beyond = on && (bpm < kFieldLowest || bpm > kFieldHighest);
  PnShowLinkTempo(panelHandle, beyond ? bpm : 0.0f);
  if (!beyond) {
    PnShowBeyond(panelHandle, "masterBpm", nullptr);
    return;
  }
  char words[96];
  std::snprintf(words, sizeof words, "%g BPM, the Link session's tempo, beyond this field's %g",
                double(bpm), double(bpm > kFieldHighest ? kFieldHighest : kFieldLowest));
  PnShowBeyond(panelHandle, "masterBpm", words);
}

// Keeps the step clock on the session's grid, from the scheduler's reports.
class SessionFollower : public OutputTimeline {
 public:
  void positionRead(std::uint64_t playedSamples, double latencyMicros) override {
    if (!on) return;
    // What the device still holds to play (a JACK period and the ports beyond
    // it) is heard later than the ring's lead alone says.
    heard.setLatencyMicros(latencyMicros);
    heard.positionRead(session->nowMicros(), playedSamples);
  }
  void blockStarts(std::uint64_t streamSample) override {
    if (!on || !heard.known()) return;
    const SessionTimeline line = session->timeline(kBarBeats);
    const BeatGrid grid{double(line.micros), line.beat, line.tempo};
    lock.steer(globalEngine, grid, heard, std::int64_t(streamSample));
  }
};
SessionFollower follower;

// On the live path the same, on the render thread at each cycle's start:
// the session read as an audio thread reads it, the cycle timed exactly by
// its start and its latency, and a stop of the session heard at its moment.
// Its own clock and lock, which the main loop only asks to forget.
class LiveFollower : public LiveSteering {
 public:
  void follow(bool on) {
    if (on) forget_.store(true, std::memory_order_relaxed);
    on_.store(on, std::memory_order_release);
  }
  // The next cycle begins the pattern on the first bar at or after the start.
  void startAtBar(std::int64_t startMicros) { start_.store(startMicros, std::memory_order_release); }
  std::uint64_t steer(Engine& engine, const LiveCycle& cycle) override {
    if (!on_.load(std::memory_order_acquire)) return kNoStop;
    if (forget_.exchange(false, std::memory_order_relaxed)) {
      heard_.reset();
      lock_.restart();
      wasPlaying_ = false;
    }
    const SessionTimeline line = session->audioTimeline(kBarBeats);
    heard_.setLatencyMicros(cycle.latencyMicros);
    heard_.positionRead(line.micros, cycle.firstSample);
    const std::int64_t start = start_.exchange(kNoStart, std::memory_order_acquire);
    if (start != kNoStart) lock_.startAtBar(double(start));
    lock_.steer(engine, BeatGrid{double(line.micros), line.beat, line.tempo}, heard_,
                std::int64_t(cycle.firstSample));
    const bool stopped = wasPlaying_ && !line.playing;
    wasPlaying_ = line.playing;
    if (!stopped) return kNoStop;
    const double at = std::ceil(heard_.streamSampleAt(double(line.playingMicros)));
    return at > 0 ? std::uint64_t(at) : 0;
  }

 private:
  static constexpr std::int64_t kNoStart = INT64_MIN;
  std::atomic<bool> on_{false};
  std::atomic<bool> forget_{false};
  std::atomic<std::int64_t> start_{kNoStart};
  HeardClock heard_;
  StepLock lock_;
  bool wasPlaying_ = false;
};
LiveFollower liveFollower;

// A start of the session's, the drum machine's own or a peer's, begins the
// pattern as peers begin theirs: its step 1 on the first bar line (bars of
// four beats) heard at or after the start, silent until then, its top on that
// bar from then on. So Play from the top with peers comes in on the next
// bar's first beat rather than at the grid's step.
void startOnTheBar(std::int64_t startMicros) {
  lock.startAtBar(double(startMicros));
  liveFollower.startAtBar(startMicros);
}

// As Control+L: Link leads, or no longer does.
void linkButtonPressed(void*) { chooseLead(TimelineLead::kLink); }

void followTempo() {
  const std::uint32_t bpmBits = std::bit_cast<std::uint32_t>(Master.bpm);
  if (bpmBits != exchangedBpm) {
    // The user (or a loaded file) set a tempo: it goes to the session.
    exchangedBpm = bpmBits;
    if (offerable(Master.bpm)) session->setTempo(double(Master.bpm), session->nowMicros());
    showBeyondField(Master.bpm);
    return;
  }
  const float sessionBpm = shownTempo(session->timeline(kBarBeats).tempo);
  if (std::bit_cast<std::uint32_t>(sessionBpm) == bpmBits) return;
  Master.bpm = sessionBpm;
  exchangedBpm = std::bit_cast<std::uint32_t>(sessionBpm);
  showBeyondField(sessionBpm);
  PnUpdate(panelHandle);
}

// A start or stop from a peer starts or stops the drum machine; its own are
// the session's already (shareTransport). A start and a stop between two
// passes are a new stop, so the moment counts as well as the state.
void followStartStop() {
  const SessionTimeline line = session->timeline(kBarBeats);
  if (line.playing == sessionPlaying && line.playingMicros == sessionPlayingMicros) return;
  sessionPlaying = line.playing;
  sessionPlayingMicros = line.playingMicros;
  const bool playing = line.playing;
  if (playing == outputPlaying()) return;
  if (playing) {
    startOnTheBar(line.playingMicros);
    playOutput();
  } else {
    stopOutput();
  }
  PnShowTransport(panelHandle, outputPlaying() ? 1 : 0);
}
}  // namespace

void addLinkStrip(PnHandle panel) {
  PnAddLink(panel, linkButtonPressed, nullptr);
  setOutputTimeline(&follower);
  setLiveSteering(&liveFollower);
  showState();
}

void toggleLink() {
  on = !on;
  if (on) {
    const double offered = offerable(Master.bpm) ? double(Master.bpm) : kFallbackTempo;
    if (!session) session = std::make_unique<LinkSession>(offered);
    // Alone, the session takes this tempo; with peers, the peers' one wins.
    session->setTempo(offered, session->nowMicros());
    exchangedBpm = std::bit_cast<std::uint32_t>(Master.bpm);
    // Only changes of the session's start and stop count: joining one that
    // has not started yet does not stop the drum machine.
    const SessionTimeline line = session->timeline(kBarBeats);
    sessionPlaying = line.playing;
    sessionPlayingMicros = line.playingMicros;
    heard.reset();
    lock.restart();
    session->enableStartStopSync(true);
    session->enable(true);
    shownPeers = session->peers();
    liveFollower.follow(true);
  } else {
    liveFollower.follow(false);
    session->enable(false);
  }
  showState();
  showBeyondField(Master.bpm);
}

bool linkOn() { return on; }

void followLink() {
  if (!on) return;
  if (session->keepHearing())
    std::fputs(
        "Vimbrel 2: the Link session stopped hearing its peers (a socket stopped reading); "
        "joined it again.\n",
        stderr);
  const std::size_t peers = session->peers();
  if (peers != shownPeers) {
    shownPeers = peers;
    showState();
  }
  followTempo();
  followStartStop();
}

void shareTransport(int command) {
  if (!on) return;
  const std::int64_t now = session->nowMicros();
  if (command == kPnStop) session->setPlaying(false, now);
  // A start waits for a bar's first beat, as peers' starts do (alone, the
  // session's bar is put where the sound comes back, so nothing waits).
  if (command == kPnPlay) {
    if (!sessionPlaying) startOnTheBar(now + startLead());
    session->setPlaying(true, now + startLead());
  }
  // From the top asks for the bar's first beat where the sound comes back;
  // with peers the shared grid stays as it is, and the pattern's step 1 comes
  // on its next bar.
  if (command == kPnPlayFromTop) {
    session->startAtBar(now + startLead(), kBarBeats);
    startOnTheBar(now + startLead());
  }
  const SessionTimeline line = session->timeline(kBarBeats);
  sessionPlaying = line.playing;
  sessionPlayingMicros = line.playingMicros;
}

void closeLink() {
  liveFollower.follow(false);
  setLiveSteering(nullptr);
  setOutputTimeline(nullptr);
  if (session) session->enable(false);
  session.reset();
  on = false;
}
