// The render tool's --loops: the cut from the plain render, the cycle length, every output format.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/tools/AudioSamples.h"
#include "tests/tools/ToolRun.h"

namespace {

// Where the clock first enters step 0 after start-up, and the samples from
// there to the `cycles`-th next entry into step 0, counted call by call as the
// step clock counts: its start-up counter of 5 292, then 2 646 000 /
// trunc(bpm x 4) samples a step (one sample for a tempo so fast that the
// quotient is 0, as the engine plays it).
struct LoopCut {
  std::uint64_t start;   // index of the first sample of step 0
  std::uint64_t length;  // samples up to the start of step 0 `cycles` times later
};
LoopCut countedLoopCut(float bpm, int cycles) {
  const double quarterBeats = std::trunc(double(bpm) * 4.0);
  const std::uint32_t step = quarterBeats > 2646000.0 ? 1 : 2646000u / std::uint32_t(quarterBeats);
  std::uint32_t counter = 5292;
  int current = 0;
  std::vector<std::uint64_t> stepZeroStarts;
  for (std::uint64_t call = 0; stepZeroStarts.size() <= std::size_t(cycles); ++call) {
    if (--counter != 0) continue;
    current = (current + 1) % 32;
    counter = step;
    if (current == 0) stepZeroStarts.push_back(call);
  }
  return {stepZeroStarts.front(), stepZeroStarts.back() - stepZeroStarts.front()};
}

// A state that keeps every part of the engine busy, at `bpm`, saved as a file.
std::string busyFile(const ScratchFolder& folder, float bpm) {
  resetToStartupState();
  applyBusyState();
  Master.bpm = bpm;
  const std::string path = folder.file("busy.seq");
  EXPECT_TRUE(saveSequence(path).saved);
  return path;
}

TEST(LoopExport, TheCounterGivesTheKnownCut) {
  // The first step-0 trigger is the 169 344th call at the start tempo; 120.3
  // bpm gives steps of 5 501 samples, a fractional 5 501.04 truncated.
  EXPECT_EQ(countedLoopCut(125.0f, 1).start, 169343u);
  EXPECT_EQ(countedLoopCut(125.0f, 1).length, 169344u);
  EXPECT_EQ(countedLoopCut(120.3f, 2).start, 5291u + 31u * 5501u);
  EXPECT_EQ(countedLoopCut(120.3f, 2).length, 2u * 32u * 5501u);
}

// The loop is the plain render from the clock's first step 0, sample for
// sample, for exactly the cycles asked: at the start tempo, at tempos whose
// step is a fractional number of samples or exactly one block, and at a tempo
// so fast that a step is one sample.
TEST(LoopExport, LoopIsThePlainRenderFromTheFirstStepZero) {
  struct Case {
    float bpm;
    int loops;
  };
  for (const Case& c : {Case{125.0f, 2}, Case{120.3f, 1}, Case{300.0f, 3}, Case{97.7f, 1},
                        Case{661500.0f, 4}, Case{1.0e7f, 5}}) {
    SCOPED_TRACE("bpm " + std::to_string(c.bpm) + ", loops " + std::to_string(c.loops));
    ScratchFolder folder;
    const std::string path = busyFile(folder, c.bpm);
    const LoopCut cut = countedLoopCut(c.bpm, c.loops);
    const std::uint64_t length = cut.length;
    const std::string plain =
        expectedRender(path, (cut.start + length + kBlockSamples - 1) / kBlockSamples);

    const ToolRun run = runTool(quoted(path) + " --loops " + std::to_string(c.loops) + " -o -",
                                folder.file("loop.raw"));
    ASSERT_EQ(run.status, 0) << run.stderrText;
    const std::string loop = fileText(folder.file("loop.raw"));
    EXPECT_EQ(loop.size(), 2 * length);
    EXPECT_TRUE(loop == plain.substr(2 * cut.start, 2 * length)) << "the loop is not the cut";
    // The loop starts on step 0's bass drum: its attack is under way at once.
    EXPECT_NE(samplesOf(loop.substr(0, 400)), std::vector<std::int16_t>(200, 0));
  }
}

// Every audio format holds the same loop: .wav and .flac sample for sample,
// the lossy .ogg with exactly as many samples.
TEST(LoopExport, EveryFormatHoldsTheWholeLoop) {
  ScratchFolder folder;
  const std::string path = busyFile(folder, 120.3f);
  const LoopCut cut = countedLoopCut(120.3f, 1);
  ASSERT_EQ(runTool(quoted(path) + " --loops=1 --output -", folder.file("loop.raw")).status, 0);
  const std::vector<std::int16_t> raw = samplesOf(fileText(folder.file("loop.raw")));
  ASSERT_EQ(raw.size(), cut.length);
  for (const char* name : {"loop.wav", "loop.flac", "loop.ogg"}) {
    SCOPED_TRACE(name);
    const ToolRun run =
        runTool(quoted(path) + " -l 1 -o " + quoted(folder.file(name)), "/dev/null");
    ASSERT_EQ(run.status, 0) << run.stderrText;
    const std::vector<std::int16_t> samples = audioFileSamples(folder.file(name));
    EXPECT_EQ(samples.size(), cut.length);
    if (std::string(name) != "loop.ogg") {
      EXPECT_TRUE(samples == raw);
    }
  }
}

// The start-up state with a kick that rings long and echoes fed back: the
// sound across one cycle's end differs from that across the next, so the
// plain cut would click where the loop repeats.
std::string ringingFile(const ScratchFolder& folder, float bpm) {
  resetToStartupState();
  BassDrum.ampDecay = 0.6f;
  Delay.delay = 0.37f;
  Delay.feedback = 0.7f;
  Master.bpm = bpm;
  const std::string path = folder.file("ringing.seq");
  EXPECT_TRUE(saveSequence(path).saved);
  return path;
}

std::string startupFile(const ScratchFolder& folder, float bpm) {
  resetToStartupState();
  Master.bpm = bpm;
  const std::string path = folder.file("startup.seq");
  EXPECT_TRUE(saveSequence(path).saved);
  return path;
}

int largestStep(const std::vector<std::int16_t>& x, std::size_t from, std::size_t to) {
  int largest = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    largest = std::max(largest, std::abs(int(x[i]) - int(x[i - 1])));
  return largest;
}

// The loop played twice in a row: the step from its last sample to its first
// is no larger than the largest step between neighbours within 50 ms of the
// join on either side, as in the sound itself.
TEST(LoopExport, RepeatedLoopJoinsWithoutAClick) {
  struct Case {
    const char* name;
    std::string (*file)(const ScratchFolder&, float);
    float bpm;
    int loops;
  };
  for (const Case& c :
       {Case{"ringing", ringingFile, 125.0f, 1}, Case{"ringing", ringingFile, 97.7f, 2},
        Case{"ringing", ringingFile, 300.0f, 3}, Case{"busy", busyFile, 120.3f, 1},
        Case{"start-up", startupFile, 125.0f, 1}}) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.bpm) + " bpm, " +
                 std::to_string(c.loops) + " loops");
    ScratchFolder folder;
    const std::string path = c.file(folder, c.bpm);
    const ToolRun run = runTool(quoted(path) + " --loops " + std::to_string(c.loops) + " -o -",
                                folder.file("loop.raw"));
    ASSERT_EQ(run.status, 0) << run.stderrText;
    const std::vector<std::int16_t> loop = samplesOf(fileText(folder.file("loop.raw")));
    ASSERT_EQ(loop.size(), countedLoopCut(c.bpm, c.loops).length);
    std::vector<std::int16_t> twice = loop;
    twice.insert(twice.end(), loop.begin(), loop.end());
    const std::size_t join = loop.size();  // twice[join - 1] -> twice[join]
    const std::size_t near = kBlockSamples;
    const int joinStep = std::abs(int(twice[join]) - int(twice[join - 1]));
    const int around =
        std::max(largestStep(twice, join - near, join), largestStep(twice, join, join + near));
    EXPECT_LE(joinStep, around) << "the join clicks";
  }
}

// Where the loop's end does not lead into its start, only its last step is
// faded, into the step that led into the start in the render, whose last
// sample it then is. The start-up pattern's loop joins already and stays the
// plain cut, sample for sample.
TEST(LoopExport, OnlyTheLastStepOfALoopThatDoesNotJoinIsFaded) {
  for (const bool ringing : {true, false}) {
    SCOPED_TRACE(ringing ? "ringing" : "start-up");
    ScratchFolder folder;
    const std::string path = ringing ? ringingFile(folder, 125.0f) : startupFile(folder, 125.0f);
    const LoopCut cut = countedLoopCut(125.0f, 1);
    const std::vector<std::int16_t> plain =
        samplesOf(expectedRender(path, (cut.start + cut.length) / kBlockSamples + 1));
    ASSERT_EQ(runTool(quoted(path) + " --loops 1 -o -", folder.file("loop.raw")).status, 0);
    const std::vector<std::int16_t> loop = samplesOf(fileText(folder.file("loop.raw")));
    ASSERT_EQ(loop.size(), cut.length);
    const std::vector<std::int16_t> cutSamples(plain.begin() + cut.start,
                                               plain.begin() + cut.start + cut.length);
    if (!ringing) {
      EXPECT_TRUE(loop == cutSamples) << "a loop that joins is the plain cut";
      continue;
    }
    const std::size_t step = 5292;
    EXPECT_TRUE(std::equal(loop.begin(), loop.end() - step, cutSamples.begin()))
        << "the loop before its last step is the plain cut";
    EXPECT_NE(loop.back(), cutSamples.back()) << "the ringing cut does not join as it stands";
    EXPECT_EQ(loop.back(), plain[cut.start - 1]) << "the end is the sample before the start";
  }
}

TEST(LoopExport, LoopsThatWouldLastOverADayAreRefused) {
  ScratchFolder folder;
  const std::string path = busyFile(folder, 1.0f);  // a cycle of 8 minutes
  const ToolRun run = runTool(quoted(path) + " --loops 181 -o " + quoted(folder.file("x.wav")),
                              folder.file("stdout"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find("of \"" + path + "\" would last longer than a day"),
            std::string::npos)
      << run.stderrText;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"busy.seq", "stdout"}));
}

}  // namespace
