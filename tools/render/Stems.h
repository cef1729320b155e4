// One file per enabled voice, each the drum machine playing that track alone: the stems of a
// render.
#pragma once

#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "output/DelayLine.h"

// Track 3 carries pattern data but makes no sound, so it has no stem.
constexpr int kStemTracks = 3;

struct Stem {
  int track;
  std::string path;  // in the stems' folder, named after the voice
};

// The stems of the tracks that Master.enable has on, in track order, as
// files named after their voices ("bass-drum", "snare-drum", "noise") with
// the extension `extension` ("wav", "flac" or "ogg") in `folder`.
std::vector<Stem> plannedStems(const std::string& folder, const std::string& extension);

// Everything a render changes in the engine and the output stage, so that
// several renders can start from one state: the running state, the delay
// line and the master record, whose enables a stem changes.
class EngineSnapshot {
 public:
  EngineSnapshot();  // takes the present state
  void restore() const;
  // Puts the state back with only `track` enabled, as a stem is rendered.
  void restoreAlone(int track) const;

 private:
  RunningState running_;
  std::vector<float> delayLine_;
  std::uint32_t delayWriteIndex_;
  MasterParams master_;
};
