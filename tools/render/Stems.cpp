// One file per enabled voice, each the drum machine playing that track alone: the stems of a
// render.
#include "tools/render/Stems.h"

#include <algorithm>

namespace {

constexpr const char* kVoiceNames[kStemTracks] = {"bass-drum", "snare-drum", "noise"};

}  // namespace

std::vector<Stem> plannedStems(const std::string& folder, const std::string& extension) {
  std::vector<Stem> stems;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (int track = 0; track < kStemTracks; ++track)
    if (Master.enable[track] != 0)
      stems.push_back({track, prefix + kVoiceNames[track] + "." + extension});
  return stems;
}

EngineSnapshot::EngineSnapshot()
    : running_(runningState),
      delayLine_(delayLine, delayLine + kDelaySamples),
      delayWriteIndex_(delayWriteIndex),
      master_(Master) {}

void EngineSnapshot::restore() const {
  runningState = running_;
  std::copy(delayLine_.begin(), delayLine_.end(), delayLine);
  delayWriteIndex = delayWriteIndex_;
  Master = master_;
}

void EngineSnapshot::restoreAlone(int track) const {
  restore();
  for (int t = 0; t < kTracks; ++t) Master.enable[t] = t == track ? Master.enable[t] : 0;
}
