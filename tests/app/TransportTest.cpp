// Play and stop: a silent ring, a held engine, and play carrying on or starting again.
#include <cstring>
#include <vector>

#include "app/TransportCommands.h"
#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "engine/StepClock.h"
#include "output/Transport.h"
#include "platform/panel/Panel.h"
#include "tests/app/AppFixture.h"

namespace {
using Block = std::vector<std::int16_t>;

bool ringIsSilent() {
  for (const auto& s : outputRing)
    if (s.load(std::memory_order_relaxed) != 0) return false;
  return true;
}

class TransportTest : public RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    PnAddTransport(panelHandle, onPanelTransport, &panelHandle);
  }
  void TearDown() override {
    playOutput();  // the next test starts playing, as the drum machine does
    RunningAppTest::TearDown();
  }
  // Lets the device play one more block and runs a pass; returns the block
  // that pass rendered into the finished block's slot (empty when none).
  Block playBlock() {
    const std::uint32_t before = renderedBlocks;
    const std::uint32_t slot = std::uint32_t(fake.playedBytes / kBlockBytes) % kRingSlots;
    fake.playedBytes += kBlockBytes;
    pumpOutput();
    if (renderedBlocks == before || !outputPlaying()) return {};
    Block block(kBlockSamples);
    copyRingSlot(slot, block.data());
    return block;
  }
};

// What a drum machine playing without a stop renders, block by block, from the same start.
std::vector<Block> straightBlocks(int count) {
  std::vector<Block> blocks;
  for (int i = 0; i < count; ++i) {
    Block block(kBlockSamples);
    renderNextBlock(block.data());
    blocks.push_back(block);
  }
  return blocks;
}

bool sameRunningState(const RunningState& a, const RunningState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

TEST_F(TransportTest, StopHoldsTheEngineAndPlayCarriesOnFromThere) {
  const struct {
    int before;   // blocks played before the stop
    int stopped;  // blocks the device plays while stopped
    int after;    // blocks played after Play
  } cases[] = {{1, 0, 6}, {3, 1, 5}, {7, 12, 9}, {2, 200, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " blocks, stopped for " << c.stopped);
    resetToStartupState();
    const std::vector<Block> expected = straightBlocks(c.before + c.after);
    resetToStartupState();
    renderedBlocks = scopedBlocks = std::uint32_t(fake.playedBytes / kBlockBytes);

    std::vector<Block> heard;
    for (int i = 0; i < c.before; ++i) heard.push_back(playBlock());
    fake.runTransport(kPnStop);
    EXPECT_EQ(fake.transportShown, 0);
    EXPECT_FALSE(outputPlaying());
    EXPECT_TRUE(ringIsSilent()) << "Stop silences what was rendered ahead";
    const RunningState held = runningState;
    for (int i = 0; i < c.stopped; ++i) EXPECT_TRUE(playBlock().empty());
    EXPECT_TRUE(ringIsSilent()) << "nothing is rendered while stopped";
    EXPECT_TRUE(sameRunningState(runningState, held)) << "the engine stands where it stopped";

    fake.runTransport(kPnPlay);
    EXPECT_EQ(fake.transportShown, 1);
    for (int i = 0; i < c.after; ++i) heard.push_back(playBlock());
    ASSERT_EQ(heard.size(), expected.size());
    for (std::size_t i = 0; i < heard.size(); ++i)
      EXPECT_EQ(heard[i], expected[i]) << "block " << i << " differs from a run without a stop";
  }
}

TEST_F(TransportTest, RepeatedCommandsChangeNothing) {
  fake.runTransport(kPnPlay);
  EXPECT_EQ(fake.positionReads, 0) << "Play while playing does not resynchronise";
  EXPECT_EQ(fake.transportShown, 1);
  fake.runTransport(kPnStop);
  const std::uint32_t rendered = renderedBlocks;
  fake.playedBytes += 3 * kBlockBytes;
  fake.runTransport(kPnStop);
  EXPECT_EQ(renderedBlocks, rendered) << "a second Stop reads no position";
  EXPECT_EQ(fake.transportShown, 0);
  fake.runTransport(kPnPlay);
  EXPECT_EQ(renderedBlocks, rendered + 3) << "Play brings the counters up to the block playing";
}

// The first sample heard after Play from the top is the first of step 0, with
// its triggers: the same samples as the clock gives when it comes round to
// step 0 by itself, whatever step it stood at and whether it was playing.
TEST_F(TransportTest, FromTheTopStartsStepOneWithTheNextSampleHeard) {
  const auto onlyFirstStepStrikes = [] {
    resetToStartupState();
    std::memset(Sequence.steps, 0, sizeof Sequence.steps);
    Sequence.steps[0][0] = 1;
  };
  // The clock starts at step 0 without its triggers, so the first round is
  // silent and the second begins with the only stroke.
  onlyFirstStepStrikes();
  while (!(currentStep == kSteps - 1 && samplesToNextStep == 1)) renderSample();
  Block expected(kBlockSamples);
  renderNextBlock(expected.data());
  ASSERT_NE(expected, Block(kBlockSamples, 0)) << "the stroke must be heard";

  const struct {
    int blocksBefore;
    bool stopFirst;
  } cases[] = {{0, false}, {5, false}, {9, true}, {33, true}, {80, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blocksBefore << (c.stopFirst ? " stopped" : " playing"));
    onlyFirstStepStrikes();
    renderedBlocks = scopedBlocks = std::uint32_t(fake.playedBytes / kBlockBytes);
    for (int i = 0; i < c.blocksBefore; ++i) playBlock();
    // After 80 blocks the first round is over and the stroke rings in the ring.
    const bool struck = c.blocksBefore * kBlockSamples > kSteps * stepLength(Master.bpm);
    EXPECT_EQ(ringIsSilent(), !struck);
    if (c.stopFirst) fake.runTransport(kPnStop);
    fake.runTransport(kPnPlayFromTop);
    EXPECT_EQ(fake.transportShown, 1);
    EXPECT_TRUE(ringIsSilent()) << "what was rendered for the old place is dropped";
    // Before the stroke the voices and the delay are at rest, so the block
    // must be the one that the clock's own round gives; after it they ring on.
    const Block heard = playBlock();
    if (!struck) {
      EXPECT_EQ(heard, expected);
    } else {
      EXPECT_EQ(currentStep, 0) << "the block heard begins step 0";
    }
  }
}
