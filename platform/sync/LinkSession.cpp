// A place in a shared musical session on the local network, on the session library's own peer.
#include "platform/sync/LinkSession.h"

#include <ableton/Link.hpp>
#include <chrono>

struct LinkSession::Session {
  explicit Session(double tempo) : link(tempo) {}
  ableton::Link link;
};

LinkSession::LinkSession(double tempo) : session_(std::make_unique<Session>(tempo)) {}
LinkSession::~LinkSession() { session_->link.enable(false); }

void LinkSession::enable(bool on) { session_->link.enable(on); }
bool LinkSession::enabled() const { return session_->link.isEnabled(); }
void LinkSession::enableStartStopSync(bool on) { session_->link.enableStartStopSync(on); }
std::size_t LinkSession::peers() const { return session_->link.numPeers(); }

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
  state.setIsPlayingAndRequestBeatAtTime(true, std::chrono::microseconds(atMicros), 0.0, quantum);
  session_->link.commitAppSessionState(state);
}
