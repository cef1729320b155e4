// The host may save the plug-in's state on another thread while run() plays:
// every save is the whole state of one block, never half of one and half of
// the next. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "seqfile/SequenceFile.h"
#include "tests/lv2/TestHost.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

// Two states that differ in every value the .seq text holds to six decimals:
// start-up's, and the busy state with every cell of the grid turned over.
std::pair<std::unique_ptr<Engine>, std::unique_ptr<Engine>> twoStates() {
  auto a = startupEngine();
  auto b = startupEngine();
  applyBusyState(*b);
  for (int s = 0; s < kSteps; ++s)
    for (int t = 0; t < kTracks; ++t) b->sequence.steps[s][t] = a->sequence.steps[s][t] ? 0 : 1;
  return {std::move(a), std::move(b)};
}

}  // namespace

TEST(PluginState, SavesWhileRunningTakeOneBlocksValues) {
  const auto [a, b] = twoStates();
  const std::set<std::string> whole = {sequenceFileText(*a), sequenceFileText(*b)};
  ASSERT_EQ(whole.size(), 2u);

  TestWorld world;
  TestInstance plugin(world, 44100);
  std::atomic<bool> done{false};
  std::atomic<int> saves{0}, torn{0};
  std::thread saver([&] {
    while (!done.load()) {
      if (whole.count(plugin.saveText()) == 0) ++torn;
      ++saves;
    }
  });
  std::vector<float> out;
  for (int block = 0; block < 2000; ++block) {
    // Taken when the next block begins; one block of frames later, the other.
    plugin.setControls(block % 2 == 0 ? *b : *a);
    plugin.run(kBlockSamples, &out);
    out.clear();
  }
  done = true;
  saver.join();
  EXPECT_EQ(torn.load(), 0) << "of " << saves.load() << " saves";
  EXPECT_GT(saves.load(), 10);
}

TEST(PluginState, TwoInstancesSaveAndRestoreSideBySide) {
  // A host saves instance A on one thread while it restores B on another,
  // over and over: every save of A is A's own text, with none of B's rows.
  const auto [a, b] = twoStates();
  const std::string textA = sequenceFileText(*a);
  const std::string textB = sequenceFileText(*b);
  ASSERT_NE(textA, textB);

  TestWorld world;
  TestInstance first(world, 44100), second(world, 44100);
  ASSERT_TRUE(first.ok() && second.ok());
  first.restoreText(textA);
  std::atomic<bool> go{false};
  std::atomic<int> foreign{0};
  constexpr int kRounds = 3000;
  std::thread saver([&] {
    while (!go.load()) {
    }
    for (int i = 0; i < kRounds; ++i)
      if (first.saveText() != textA) ++foreign;
  });
  std::thread restorer([&] {
    while (!go.load()) {
    }
    for (int i = 0; i < kRounds; ++i) second.restoreText(i % 2 == 0 ? textB : textA);
  });
  go = true;
  saver.join();
  restorer.join();
  EXPECT_EQ(foreign.load(), 0) << "of " << kRounds << " saves of A";
  EXPECT_EQ(first.saveText(), textA);
}
