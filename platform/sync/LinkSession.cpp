// A place in a shared musical session on the local network, on the session library's own peer.
#include "platform/sync/LinkSession.h"

#include <ableton/Link.hpp>
#include <chrono>

#include "platform/sync/ReceiveWatch.h"

namespace {
// How often the session's sockets are looked at: a stalled one is noticed
// within ReceiveWatch::kStalledLooks of these after datagrams begin to wait.
constexpr std::int64_t kLookEveryMicros = 250'000;
}  // namespace

struct LinkSession::Session {
  explicit Session(double tempo) : link(tempo) {}
  // Made before the session's peer, so that the sockets it leaves alone are not the session's.
  ReceiveWatch watch;
  ableton::Link link;
};

LinkSession::LinkSession(double tempo) : session_(std::make_unique<Session>(tempo)) {}
LinkSession::~LinkSession() { session_->link.enable(false); }

void LinkSession::enable(bool on) { session_->link.enable(on); }
bool LinkSession::enabled() const { return session_->link.isEnabled(); }
void LinkSession::enableStartStopSync(bool on) { session_->link.enableStartStopSync(on); }
std::size_t LinkSession::peers() const { return session_->link.numPeers(); }

bool LinkSession::keepHearing() {
  const std::int64_t now = nowMicros();
  if (!enabled() || now < nextLookMicros_) return false;
  nextLookMicros_ = now + kLookEveryMicros;
  if (!session_->watch.stalled()) return false;
  // Leaving closes every socket of the session; joining again opens new ones
  // and founds a session that carries on the grid where it stands, tempo and
  // beat, until the peers' older one is joined again. The start and stop
  // this program holds stays as it is until the peers' comes.
  session_->link.enable(false);
  session_->link.enable(true);
  session_->watch.renewed();
  return true;
}

std::int64_t LinkSession::nowMicros() const { return session_->link.clock().micros().count(); }

namespace {
// The grid as a state captured on either thread has it, at the session's now.
template <typename State>
SessionTimeline lineOf(const State& state, std::chrono::microseconds now, double quantum) {
  SessionTimeline line;
  line.micros = now.count();
  line.beat = state.beatAtTime(now, quantum);
  line.tempo = state.tempo();
  line.playing = state.isPlaying();
  line.playingMicros = state.timeForIsPlaying().count();
  return line;
}
}  // namespace

SessionTimeline LinkSession::timeline(double quantum) const {
  const auto state = session_->link.captureAppSessionState();
  return lineOf(state, session_->link.clock().micros(), quantum);
}

SessionTimeline LinkSession::audioTimeline(double quantum) const {
  const auto state = session_->link.captureAudioSessionState();
  return lineOf(state, session_->link.clock().micros(), quantum);
}

void LinkSession::setTempo(double tempo, std::int64_t atMicros) {
  auto state = session_->link.captureAppSessionState();
  state.setTempo(tempo, std::chrono::microseconds(atMicros));
  session_->link.commitAppSessionState(state);
}

void LinkSession::setPlaying(bool playing, std::int64_t atMicros) {
  auto state = session_->link.captureAppSessionState();
  state.setIsPlaying(playing, std::chrono::microseconds(atMicros));
  session_->link.commitAppSessionState(state);
}

void LinkSession::startAtBar(std::int64_t atMicros, double quantum) {
  auto state = session_->link.captureAppSessionState();
  // Beat 0 is a bar line for any quantum. Start and beat request go out in one commit.
  state.setIsPlayingAndRequestBeatAtTime(true, std::chrono::microseconds(atMicros), 0.0, quantum);
  session_->link.commitAppSessionState(state);
}
