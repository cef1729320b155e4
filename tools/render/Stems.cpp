// One file per enabled voice, each the drum machine playing that track alone: the stems of a
// render.
#include "tools/render/Stems.h"

namespace {

constexpr const char* kVoiceNames[kStemTracks] = {"bass-drum", "snare-drum", "noise"};

}  // namespace

std::vector<Stem> plannedStems(const Engine& engine, const std::string& folder,
                               const std::string& extension) {
  std::vector<Stem> stems;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (int track = 0; track < kStemTracks; ++track)
    if (engine.master.enable[track] != 0)
      stems.push_back({track, prefix + kVoiceNames[track] + "." + extension});
  return stems;
}

std::unique_ptr<Engine> engineAlone(const Engine& engine, int track) {
  auto alone = std::make_unique<Engine>(engine);  // a delay line of its own: too big for a stack
  for (int t = 0; t < kTracks; ++t)
    if (t != track) alone->master.enable[t] = 0;
  return alone;
}
