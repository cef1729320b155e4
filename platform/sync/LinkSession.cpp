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

SessionTimeline LinkSession::timeline(double quantum) const {
  const auto state = session_->link.captureAppSessionState();
  const std::chrono::microseconds now = session_->link.clock().micros();
  SessionTimeline line;
  line.micros = now.count();
  line.beat = state.beatAtTime(now, quantum);
  line.tempo = state.tempo();
  line.playing = state.isPlaying();
  line.playingMicros = state.timeForIsPlaying().count();
  return line;
}

SessionTimeline LinkSession::audioTimeline(double quantum) const {
  const auto state = session_->link.captureAudioSessionState();
  const std::chrono::microseconds now = session_->link.clock().micros();
  SessionTimeline line;
  line.micros = now.count();
  line.beat = state.beatAtTime(now, quantum);
  line.tempo = state.tempo();
  line.playing = state.isPlaying();
  line.playingMicros = state.timeForIsPlaying().count();
  return line;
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
