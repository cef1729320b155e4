// The render tool's --stems: one file per enabled voice, each that track alone, read back.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/tools/AudioSamples.h"
#include "tests/tools/ToolRun.h"

namespace {

// The busy state with the tracks of `enabled` on, saved as `name`.
std::string busyFile(const ScratchFolder& folder, const std::string& name,
                     const std::vector<int>& enabled) {
  // Master is global to the test process, so every call starts again from the start-up state. The
  // enable flags go in last, so they override whatever applyBusyState left there.
  resetToStartupState();
  applyBusyState();
  // `enabled` needs an entry for each of the kTracks tracks, as the indexing is unchecked.
  for (int t = 0; t < kTracks; ++t) Master.enable[t] = enabled[std::size_t(t)];
  const std::string path = folder.file(name);
  // EXPECT rather than ASSERT, because ASSERT macros only work in functions that return void.
  EXPECT_TRUE(saveSequence(path).saved);
  return path;
}

// Each stem is what the tool renders of the same file with only that track
// enabled, in the format of --output and at its length, and the mix is what
// it renders without --stems.
TEST(Stems, EachIsItsTrackAloneAtTheMixsLengthAndFormat) {
  struct Case {
    const char* length;
    const char* mix;  // the --output file name, or empty
    const char* extension;
  };
  // The flac case shows that the stems take their format from the mix's extension; the last case
  // has no mix, and its stems are expected as wav.
  for (const Case& c : {Case{"--loops 1", "mix.wav", "wav"},
                        Case{"--seconds 2", "mix.flac", "flac"}, Case{"--loops 2", "", "wav"}}) {
    SCOPED_TRACE(std::string(c.length) + " " + c.mix);
    ScratchFolder folder;
    // All four tracks are enabled, yet only three stems are expected below.
    const std::string path = busyFile(folder, "busy.seq", {1, 1, 1, 1});
    const std::string stems = folder.file("stems");
    // With no mix name the option is left out altogether, so --stems is then the only output asked
    // for.
    const std::string mix = std::string(c.mix).empty() ? "" : " -o " + quoted(folder.file(c.mix));
    const ToolRun run =
        runTool(quoted(path) + " " + c.length + mix + " --stems " + quoted(stems), "/dev/null");
    ASSERT_EQ(run.status, 0) << run.stderrText;
    // The reference renders get their own folder and come from runs without --stems.
    ScratchFolder expected;
    ASSERT_EQ(runTool(quoted(path) + " " + c.length + " -o -", expected.file("mix.raw")).status, 0);
    const std::vector<std::int16_t> plainMix = samplesOf(fileText(expected.file("mix.raw")));
    // Decoded samples are compared, not file bytes, so wav and flac can both be held against the
    // raw render.
    if (!std::string(c.mix).empty()) {
      EXPECT_TRUE(audioFileSamples(folder.file(c.mix)) == plainMix) << "the stems change the mix";
    }
    const char* voices[3] = {"bass-drum", "snare-drum", "noise"};
    std::vector<std::string> names;
    for (const char* voice : voices) names.push_back(std::string(voice) + "." + c.extension);
    // A directory is listed in no fixed order, so both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(stems))
      made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, names) << "one stem per sounding track, none for the silent one";
    // t is the track number as well as the index into voices: for t = 1 only track 1 is enabled,
    // giving {0, 1, 0, 0}, and the result is compared with the snare-drum stem.
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(voices[t]);
      std::vector<int> alone(4, 0);
      alone[std::size_t(t)] = 1;
      const std::string alonePath = busyFile(expected, "alone.seq", alone);
      ASSERT_EQ(
          runTool(quoted(alonePath) + " " + c.length + " -o -", expected.file("alone.raw")).status,
          0);
      const std::vector<std::int16_t> stem =
          audioFileSamples(stems + "/" + voices[t] + "." + c.extension);
      // The length has its own check, so a stem cut short is reported with both counts.
      EXPECT_EQ(stem.size(), plainMix.size());
      EXPECT_TRUE(stem == samplesOf(fileText(expected.file("alone.raw"))))
          << "the stem is not the track alone";
    }
  }
}

TEST(Stems, DisabledTracksHaveNone) {
  ScratchFolder folder;
  // Track 1 is off, so no snare-drum stem may appear. The stems go into the folder that already
  // holds the input, which is why busy.seq is in the expected list.
  const std::string path = busyFile(folder, "busy.seq", {1, 0, 1, 1});
  const ToolRun run = runTool(quoted(path) + " -b 4 --stems " + quoted(folder.path()), "/dev/null");
  ASSERT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"bass-drum.wav", "busy.seq", "noise.wav"}));
}

TEST(Stems, AFolderThatCannotBeMadeIsNamedAndNothingIsWritten) {
  ScratchFolder folder;
  // The parent folders no/such are missing too. The mix has a valid path and comes first on the
  // command line, but must not be left behind either.
  const ToolRun run = runTool("-b 4 -o " + quoted(folder.file("mix.wav")) + " --stems " +
                                  quoted(folder.file("no/such/stems")),
                              "/dev/null");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find("no/such/stems"), std::string::npos) << run.stderrText;
  EXPECT_TRUE(folder.names().empty()) << "nothing written before the folder was known bad";
}

}  // namespace
