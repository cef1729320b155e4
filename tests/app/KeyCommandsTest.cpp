// The key handler: space toggles layout editing around the output pause, back-quote fetches
// placements.
#include "tests/app/AppFixture.h"

namespace {
// Drives the key handler through the fake panel and checks the editing flag, the output ring and
// the recorded calls. The ring is filled with a non-zero value first, so silence proves that the
// pause cleared it. A second space resumes the output from the device's position.
void fillRing(std::int16_t value) {
  for (auto& s : outputRing) s.store(value, std::memory_order_relaxed);
}
bool ringIsSilent() {
  for (const auto& s : outputRing)
    if (s.load(std::memory_order_relaxed) != 0) return false;
  return true;
}
int editCalls() {
  int n = 0;
  for (const FakeCall& call : fake.calls) n += call.op == "PnEditLayout";
  return n;
}
}  // namespace

using KeyTest = RunningAppTest;

TEST_F(KeyTest, SpaceTogglesLayoutEditingAroundThePause) {
  fillRing(7);
  fake.pressKey(' ');
  EXPECT_EQ(layoutEditing, 1);
  EXPECT_TRUE(ringIsSilent()) << "entering layout editing silences the ring";
  EXPECT_EQ(fake.calls.back().op, "PnEditLayout");
  EXPECT_EQ(fake.calls.back().count, 1u);
  EXPECT_EQ(fake.positionReads, 0) << "the pause itself reads no position";

  // Seventeen bytes into a block: the division rounds down, so both counters become 10.
  fake.playedBytes = 10 * kBlockBytes + 17;
  fake.pressKey(' ');
  EXPECT_EQ(layoutEditing, 0);
  EXPECT_EQ(fake.calls.back().count, 0u);
  EXPECT_EQ(fake.positionReads, 1) << "leaving it resynchronises the scheduler";
  EXPECT_EQ(renderedBlocks, 10u);
  EXPECT_EQ(scopedBlocks, 10u);
}

TEST_F(KeyTest, OtherKeysAndRepeatsChangeNothing) {
  const struct {
    int character;
    // The last entry is a back-quote (96) held down, ignored as a repeat.
    int repeat;
  } ignored[] = {{' ', 1}, {'~', 0}, {'A', 0}, {'a', 0}, {'\r', 0}, {0, 0}, {96 + 256 * 0, 1}};
  fillRing(7);
  for (const auto& key : ignored) {
    fake.pressKey(key.character, key.repeat);
    EXPECT_EQ(layoutEditing, 0) << key.character;
  }
  EXPECT_EQ(editCalls(), 0);
  EXPECT_EQ(fake.find("PnEditGetPlacement"), nullptr);
  EXPECT_FALSE(ringIsSilent());
}

TEST_F(KeyTest, OnlyTheLowEightBitsOfTheCharacterCount) {
  // 0x120 keeps 0x20, a space, in its low eight bits.
  fake.pressKey(' ' + 0x100);
  EXPECT_EQ(layoutEditing, 1);
}

TEST_F(KeyTest, BackQuoteFetchesPlacementsInEitherMode) {
  for (int editing : {0, 1}) {
    if (editing) fake.pressKey(' ');
    // Drops the space key's own record, so exactly one call remains to count.
    fake.calls.clear();
    fake.pressKey('`');
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].op, "PnEditGetPlacement");
    EXPECT_EQ(fake.calls[0].count, 2048u);
    EXPECT_EQ(layoutEditing, editing);
  }
}
