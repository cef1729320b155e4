// Where the host's transport stands, in steps of the pattern (four a beat),
// carried on from one report of its position to the next.
#pragma once

#include <cstdint>

// One report of the host's time and transport, as its time:Position object
// gives it; each field is there only when the host sent it.
struct HostPosition {
  bool hasSpeed = false, hasBeats = false, hasTempo = false, hasFrame = false;
  double speed = 0;  // 1 while rolling, 0 stopped
  double beats = 0;  // beats from the start of the song: bar x beats a bar + beat within the bar
  double tempo = 0;  // beats per minute
  double frame = 0;  // frames from the start of the song, for a host that counts no beats
};

// The part of a report that can be played: a field that is no number, a tempo
// or speed no transport runs at, or a place beyond any song is dropped, as if
// the host had not sent it; a crawling speed is held to the slowest step.
HostPosition playablePart(const HostPosition& position, double hostRate);

class HostTimeline {
 public:
  explicit HostTimeline(double hostRate) : hostRate_(hostRate) {}

  // What a report at host frame `frame` changed.
  enum class Change {
    None,      // the transport goes on as it went (a report of where it was anyway)
    Tempo,     // the same place, a new speed of the steps
    Jump,      // the transport started, or moved to another place
    Stopped,   // the transport stopped
  };
  // A host that gives no tempo plays at ownTempo (the plug-in's tempo
  // control); one that gives no beats, at the beats its frames make at the
  // tempo. Only the playablePart() of a report counts. At an unchanged
  // tempo, a place within a host's tick (1/1920 beat) of where the transport
  // stands anyway is no move.
  Change report(double frame, const HostPosition& position, double ownTempo);

  bool known() const { return known_; }      // the host has sent its time
  bool rolling() const { return rolling_; }  // and its transport rolls
  // Steps from the start of the song at host frame `frame` (while rolling).
  double stepsAt(double frame) const { return anchorSteps_ + (frame - anchorFrame_) / framesPerStep_; }
  // The host frame at which step `step` begins (while rolling).
  double frameOfStep(double step) const { return anchorFrame_ + (step - anchorSteps_) * framesPerStep_; }
  double framesPerStep() const { return framesPerStep_; }

 private:
  double hostRate_;
  bool known_ = false;
  bool rolling_ = false;
  double speed_ = 0;
  bool hostTempo_ = false;  // the host has given its tempo
  double tempo_ = 120;
  double anchorFrame_ = 0;
  double anchorSteps_ = 0;
  double framesPerStep_ = 1;
};
