// One file per enabled voice, each the drum machine playing that track alone: the stems of a
// render.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/EngineState.h"

// Track 3 carries pattern data but makes no sound, so it has no stem.
constexpr int kStemTracks = 3;

struct Stem {
  int track;
  std::string path;  // in the stems' folder, named after the voice
};

// The stems of the tracks that `engine` has enabled, in track order, as files
// named after their voices ("bass-drum", "snare-drum", "noise") with the
// extension `extension` ("wav", "flac" or "ogg") in `folder`.
std::vector<Stem> plannedStems(const Engine& engine, const std::string& folder,
                               const std::string& extension);

// A copy of `engine` as it stands, with only `track` enabled: rendered beside
// the engine itself, it plays that track alone, with its own echoes.
std::unique_ptr<Engine> engineAlone(const Engine& engine, int track);
