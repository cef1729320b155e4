// Runs build/vimbrel-render on .seq files end to end: exit statuses, messages, renders and resaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/BlockRenderer.h"
#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"
#include "tests/tools/ToolRun.h"

namespace {

TEST(RenderTool, ResaveOfTheDefaultFileIsByteExact) {
  ScratchFolder folder;
  // Bare line feeds and no blank lines: the resave normalises them.
  std::string loose = kDefaultFileLf;
  for (auto at = loose.find("\n\n"); at != std::string::npos; at = loose.find("\n\n"))
    loose.erase(at, 1);
  writeText(folder.file("in.seq"), loose);
  const ToolRun run =
      runTool(quoted(folder.file("in.seq")) + " --resave " + quoted(folder.file("out.seq")),
              folder.file("stdout"));
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText, "");
  EXPECT_EQ(fileText(folder.file("out.seq")), defaultFileCrlf());
}

TEST(RenderTool, RendersTheLoadedState) {
  ScratchFolder folder;
  const std::string path = folder.file("busy.seq");
  resetToStartupState();
  applyBusyState();
  ASSERT_TRUE(saveSequence(path).saved);
  const std::string expected = expectedRender(path, 8);

  const ToolRun run = runTool(quoted(path) + " --blocks 8 --output -", folder.file("busy.raw"));
  EXPECT_EQ(run.status, 0) << run.stderrText;
  const std::string rendered = fileText(folder.file("busy.raw"));
  EXPECT_EQ(rendered.size(), 8u * kBlockBytes);
  EXPECT_TRUE(rendered == expected) << "the render differs from the loaded state's";

  const ToolRun startup = runTool("--blocks 8 --output -", folder.file("startup.raw"));
  EXPECT_EQ(startup.status, 0);
  EXPECT_NE(fileText(folder.file("startup.raw")), rendered);
}

TEST(RenderTool, CorruptFileIsRenderedAndResavedWithEveryValueRead) {
  ScratchFolder folder;
  const std::string path = folder.file("misspelt.seq");
  writeText(path, crlf(replaced(kDefaultFileLf, "bpm = 125.000000", "BPM = 90.5")));
  const std::string expected = expectedRender(path, 4);

  const ToolRun run = runTool(
      quoted(path) + " --blocks 4 --output - --resave " + quoted(folder.file("resaved.seq")),
      folder.file("out.raw"));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.stderrText, "Looks like that file is corrupt.\n");
  EXPECT_TRUE(fileText(folder.file("out.raw")) == expected);
  EXPECT_EQ(fileText(folder.file("resaved.seq")),
            crlf(replaced(kDefaultFileLf, "bpm = 125.000000", "bpm = 90.500000")));
}

TEST(RenderTool, FileThatCannotBeReadIsNamed) {
  ScratchFolder folder;
  const std::string missing = folder.file("missing.seq");
  const ToolRun run = runTool(quoted(missing) + " --resave " + quoted(folder.file("out.seq")),
                              folder.file("stdout"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find(missing), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("No such file or directory"), std::string::npos) << run.stderrText;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"stdout"}) << "nothing may be written";
}

// A resave that cannot be completed (here the file-size limit stands for a
// full disk) fails with status 2 and leaves the old file whole, no temporary beside it.
TEST(RenderTool, FailedResaveLeavesTheOldFileAndNoPartialFile) {
  ScratchFolder folder;
  writeText(folder.file("in.seq"), defaultFileCrlf());
  writeText(folder.file("out.seq"), "old contents");
  const ToolRun run =
      runTool(quoted(folder.file("in.seq")) + " --resave " + quoted(folder.file("out.seq")),
              "/dev/null", "trap '' XFSZ; ulimit -f 0; ");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find("out.seq"), std::string::npos) << run.stderrText;
  EXPECT_EQ(fileText(folder.file("out.seq")), "old contents");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.seq", "out.seq"}));
}

TEST(RenderTool, ArgumentsAreChecked) {
  EXPECT_EQ(runTool("--blocks 1", "/dev/null").status, 2) << "needs --output or --resave";
  EXPECT_EQ(runTool("a.seq b.seq --output -", "/dev/null").status, 2) << "only one input";
  EXPECT_EQ(runTool("--resave", "/dev/null").status, 2);
}

}  // namespace
