// The drum machine in a shared tempo session on the network: Link on and off, the tempo both ways,
// the steps on the session's beat grid.
#include "app/LinkSync.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/EngineState.h"
#include "output/BeatGrid.h"
#include "output/OutputScheduler.h"
#include "panel/PanelHandle.h"
#include "platform/sync/LinkSession.h"

namespace {
constexpr char kLinkButton[] = "btnLink";
constexpr char kLinkState[] = "lblLink";
// Below the delay section, clear of the 241 controls' places.
constexpr PnPlacement kLinkPlacements[] = {
    {kLinkButton, 248, 208, 40, 20},
    {kLinkState, 292, 208, 46, 20},
};
// What a session starts with when the BPM field holds no tempo to offer.
constexpr double kFallbackTempo = 120.0;

std::unique_ptr<LinkSession> session;  // made when Link is first turned on
bool on = false;
std::uint32_t exchangedBpm = 0;  // the bits of the tempo last sent or taken
std::size_t shownPeers = 0;
HeardClock heard;
StepLock lock;

bool offerable(float bpm) { return std::isfinite(bpm) && bpm > 0.0f; }

void showState() {
  std::string state = "off";
  if (on) {
    state = shownPeers == 0   ? "no peers"
            : shownPeers == 1 ? "1 peer"
                              : std::to_string(shownPeers) + " peers";
  }
  PnSetText(panelHandle, kLinkState, state.c_str());
  const std::string words =
      "Link: tempo, beat and start and stop shared with music programs on the network "
      "(Control+L); " +
      (on ? "on, " + state : state);
  PnDescribe(panelHandle, kLinkButton, words.c_str());
  PnDescribe(panelHandle, kLinkState, ("Link " + (on ? state : std::string("off"))).c_str());
}

// Keeps the step clock on the session's grid, from the scheduler's reports.
class SessionFollower : public OutputTimeline {
 public:
  void positionRead(std::uint64_t playedSamples) override {
    if (on) heard.positionRead(session->nowMicros(), playedSamples);
  }
  void blockStarts(std::uint64_t streamSample) override {
    if (!on || !heard.known()) return;
    const SessionTimeline line = session->timeline(kBarBeats);
    const BeatGrid grid{double(line.micros), line.beat, line.tempo};
    lock.steer(globalEngine, grid, heard, std::int64_t(streamSample));
  }
};
SessionFollower follower;

void linkButtonPressed(void*) { toggleLink(); }
}  // namespace

void addLinkControls(PnHandle panel) {
  PnAddButton(panel, kLinkButton, "Link", linkButtonPressed, nullptr);
  // Control+L reaches it from anywhere; the Tab walk stays that of the controls.
  PnSetTabStop(panel, kLinkButton, 0);
  PnAddLabel(panel, kLinkState, "off");
  PnPlaceControls(panel, sizeof kLinkPlacements / sizeof kLinkPlacements[0], kLinkPlacements);
  setOutputTimeline(&follower);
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
    heard.reset();
    lock.forget();
    session->enable(true);
    shownPeers = session->peers();
  } else {
    session->enable(false);
  }
  showState();
}

bool linkOn() { return on; }

void followLink() {
  if (!on) return;
  const std::size_t peers = session->peers();
  if (peers != shownPeers) {
    shownPeers = peers;
    showState();
  }
  const std::uint32_t bpmBits = std::bit_cast<std::uint32_t>(Master.bpm);
  if (bpmBits != exchangedBpm) {
    // The user (or a loaded file) set a tempo: it goes to the session.
    exchangedBpm = bpmBits;
    if (offerable(Master.bpm)) session->setTempo(double(Master.bpm), session->nowMicros());
    return;
  }
  const float sessionBpm = float(session->timeline(kBarBeats).tempo);
  if (std::bit_cast<std::uint32_t>(sessionBpm) == bpmBits) return;
  Master.bpm = sessionBpm;
  exchangedBpm = std::bit_cast<std::uint32_t>(sessionBpm);
  PnUpdate(panelHandle);
}

void closeLink() {
  setOutputTimeline(nullptr);
  if (session) session->enable(false);
  session.reset();
  on = false;
}
