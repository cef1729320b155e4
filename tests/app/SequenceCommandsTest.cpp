// The Load and Save commands: dialogs, remembered paths, the corrupt-file message and failures.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/EngineState.h"
#include "seqfile/SequenceFile.h"
#include "seqfile/UnsavedChanges.h"
#include "tests/app/AppFixture.h"

namespace {
// Runs the Load, Save and close commands against scripted dialogs and real files in a temporary
// folder. A test queues dialog answers, calls the command, then compares the recorded calls, the
// files on disk and the engine's global state. The order of the recorded calls matters as much as
// their presence, since it shows when the panel is refreshed and when a message appears. Binary
// file access keeps the line endings exactly as written.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
void writeFile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << text;
}
// Leaves out the extra record each file dialog makes for its filters, so one dialog counts as one
// step.
std::vector<std::string> commandOps() {
  std::vector<std::string> ops;
  for (const FakeCall& call : fake.calls)
    if (call.op != "openDialog.filters" && call.op != "saveDialog.filters") ops.push_back(call.op);
  return ops;
}
}  // namespace

class CommandTest : public RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    resetToStartupState();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a string literal.
    char dirTemplate[] = "/tmp/vimbrel-commands-XXXXXX";
    dir = mkdtemp(dirTemplate);
  }
  void TearDown() override {
    RunningAppTest::TearDown();
    // Runs for each test, so nothing written under the folder carries over to the next one.
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string dir;
};

TEST_F(CommandTest, DialogsUseTheirTitlesFiltersAndFlags) {
  // No answers are scripted, so both dialogs are cancelled after their requests have been
  // recorded.
  onLoad(nullptr);
  onSave(nullptr);
  const FakeCall* open = fake.find("openDialog");
  const FakeCall* save = fake.find("saveDialog");
  EXPECT_EQ(open->name, "Load sequence");
  EXPECT_EQ(save->name, "Save sequence");
  EXPECT_EQ(fake.find("openDialog.filters")->name, "Sequence files (*.seq)|*.seq;All files (*)|*;");
  EXPECT_EQ(fake.find("openDialog.filters")->count, 1u) << "an existing file only";
  // 3 is mustExist (1) plus confirmOverwrite (2).
  EXPECT_EQ(fake.find("saveDialog.filters")->count, 3u)
      << "the folder must exist, and confirm before overwriting";
}

TEST_F(CommandTest, CancelChangesNothingAndResumesTheOutput) {
  const std::string path = dir + "/keep.seq";
  writeFile(path, "precious");
  loadPath = savePath = path;
  const MasterParams before = Master;
  // Three whole blocks played, which is where rendering must stand once the commands have resumed
  // the output.
  fake.playedBytes = 3 * kBlockBytes;
  onLoad(nullptr);
  onSave(nullptr);
  EXPECT_EQ(commandOps(), (std::vector<std::string>{"openDialog", "saveDialog"}));
  EXPECT_EQ(readFile(path), "precious");
  EXPECT_EQ(std::memcmp(&before, &Master, sizeof before), 0);
  EXPECT_EQ(loadPath, path) << "a cancelled dialog keeps the remembered path";
  EXPECT_EQ(renderedBlocks, 3u) << "the output resumed at the block playing";
}

TEST_F(CommandTest, SaveThenLoadRestoresTheStateWithoutAMessage) {
  const std::string path = dir + "/beat";  // used as the dialog gives it, suffix or not
  Master.bpm = 97.0f;
  Sequence.steps[5][2] = 1;
  // One answer for each dialog, in the order the commands run: the Save takes the first, the Load
  // the second.
  fake.dialogAnswers = {path, path};
  onSave(nullptr);
  // Eleven characters of heading plus the carriage return and line feed make 13.
  EXPECT_EQ(readFile(path).substr(0, 13), "// Sequence\r\n");
  // Moves the state away from what was saved, so that only the Load can bring 97 and the step
  // back.
  Master.bpm = 125.0f;
  Sequence.steps[5][2] = 0;
  onLoad(nullptr);
  EXPECT_EQ(Master.bpm, 97.0f);
  EXPECT_EQ(Sequence.steps[5][2], 1);
  EXPECT_EQ(commandOps(), (std::vector<std::string>{"saveDialog", "openDialog", "PnUpdate"}));
}

TEST_F(CommandTest, CorruptFileIsAppliedShownAndThenReported) {
  const std::string path = dir + "/odd.seq";
  ASSERT_TRUE(saveSequence(path).saved);
  std::string text = readFile(path);
  // The length must cover the old text exactly: 17 characters here and 16 for the tempo below. If
  // the text were not found, replace would throw and fail the test.
  text.replace(text.find("volume = 1.000000"), 17, "volumen = 0.250000");
  text.replace(text.find("bpm = 125.000000"), 16, "bpm = 90.000000");
  writeFile(path, text);
  fake.dialogAnswers = {path};
  onLoad(nullptr);
  // The panel is refreshed before the message, so the user already sees the loaded values while
  // reading it.
  EXPECT_EQ(commandOps(), (std::vector<std::string>{"openDialog", "PnUpdate", "messageBox"}));
  EXPECT_EQ(fake.calls.back().name, "Error");
  EXPECT_EQ(fake.calls.back().text, "Looks like that file is corrupt.");
  EXPECT_EQ(Master.volume, 0.25f) << "the misspelt row's value is applied all the same";
  EXPECT_EQ(Master.bpm, 90.0f) << "and so is everything after it";
}

// "nan" and "inf" are read as the file gives them, but the values that would
// then play as noise or a constant level are named after the Load.
TEST_F(CommandTest, ValuesThatAreNotNumbersAreLoadedAndNamed) {
  const std::string path = dir + "/odd.seq";
  ASSERT_TRUE(saveSequence(path).saved);
  std::string text = readFile(path);
  text.replace(text.find("feedback = 0.000000"), 19, "feedback = -inf");
  writeFile(path, text);
  fake.dialogAnswers = {path};
  onLoad(nullptr);
  EXPECT_EQ(commandOps(), (std::vector<std::string>{"openDialog", "PnUpdate", "messageBox"}));
  EXPECT_EQ(fake.calls.back().name, "Warning");
  EXPECT_EQ(fake.calls.back().text,
            "In \"" + path +
                "\", feedback is not a number: loaded as the file gives it, it may sound as "
                "full-scale noise or a constant level.");
  EXPECT_TRUE(std::isinf(Delay.feedback)) << "loaded as the file gives it";

  text.replace(text.find("volume = 1.000000"), 17, "volume = nan");
  text.replace(text.find("gain = 0.500000 0.500000"), 24, "gain = 0.500000 inf");
  writeFile(path, text);
  fake.calls.clear();
  fake.dialogAnswers = {path};
  onLoad(nullptr);
  ASSERT_FALSE(fake.calls.empty());
  EXPECT_NE(fake.calls.back().text.find("volume, gain 2 and feedback are not numbers"),
            std::string::npos)
      << fake.calls.back().text;
}

TEST_F(CommandTest, UnreadableFileIsReportedAndNothingIsRead) {
  // Never created, so the Load fails on opening it. No PnUpdate is expected, as no value changed.
  const std::string path = dir + "/gone.seq";
  fake.dialogAnswers = {path};
  const MasterParams before = Master;
  onLoad(nullptr);
  EXPECT_EQ(commandOps(), (std::vector<std::string>{"openDialog", "messageBox"}));
  EXPECT_NE(fake.calls.back().text.find(path), std::string::npos) << "the message names the file";
  EXPECT_EQ(std::memcmp(&before, &Master, sizeof before), 0);
}

TEST_F(CommandTest, FailedSaveIsReportedAndLeavesTheOldFile) {
  const std::string missingFolder = dir + "/no/such/folder/beat.seq";
  fake.dialogAnswers = {missingFolder};
  onSave(nullptr);
  EXPECT_EQ(commandOps(), (std::vector<std::string>{"saveDialog", "messageBox"}));
  EXPECT_NE(fake.calls.back().text.find(missingFolder), std::string::npos);

  // A folder that takes no new file: a read-only file in it stays as it was,
  // a writable one is written in place. Root may write anywhere, so this half
  // needs an ordinary user; the same cases run as one in the safe-replace tests.
  const std::string locked = dir + "/locked";
  mkdir(locked.c_str(), 0755);
  writeFile(locked + "/readonly.seq", "old contents");
  writeFile(locked + "/writable.seq", "old contents");
  // The file's own mode blocks writing in place, while the folder's mode, set below, blocks
  // putting a new file in its stead.
  chmod((locked + "/readonly.seq").c_str(), 0444);
  if (geteuid() != 0) {
    // Without write permission on the folder no file can be created or renamed in it, though an
    // existing writable file can still be opened and changed.
    chmod(locked.c_str(), 0555);
    fake.calls.clear();
    fake.dialogAnswers = {locked + "/readonly.seq", locked + "/writable.seq"};
    onSave(nullptr);
    onSave(nullptr);
    // Given back before the checks, so that TearDown can delete the files inside.
    chmod(locked.c_str(), 0755);
    // The first Save ends in a message, the second goes through without one.
    EXPECT_EQ(commandOps(), (std::vector<std::string>{"saveDialog", "messageBox", "saveDialog"}));
    EXPECT_EQ(readFile(locked + "/readonly.seq"), "old contents");
    EXPECT_EQ(readFile(locked + "/writable.seq").substr(0, 13), "// Sequence\r\n");
  }
}

// Each dialog starts at its own last path: a loaded file never pre-fills the Save dialog, though
// it is the file worked on that the title band names.
TEST_F(CommandTest, EachDialogStartsAtItsOwnLastPath) {
  const std::string saved = dir + "/saved.seq";
  const std::string loaded = dir + "/loaded.seq";
  ASSERT_TRUE(saveSequence(loaded).saved);
  fake.dialogAnswers = {saved, loaded, "", ""};
  onSave(nullptr);
  onLoad(nullptr);
  onSave(nullptr);  // cancelled
  onLoad(nullptr);  // cancelled
  std::vector<std::string> startedAt;
  for (const FakeCall& call : fake.calls)
    if (call.op == "openDialog" || call.op == "saveDialog") startedAt.push_back(call.text);
  EXPECT_EQ(startedAt, (std::vector<std::string>{"", "", saved, loaded}));
  EXPECT_EQ(savePath, saved) << "a cancelled Save keeps the path saved to last";
  EXPECT_EQ(currentFile, loaded);
}

// The title band shows the file worked on and whether it has unsaved changes.
TEST_F(CommandTest, ThePanelShowsTheFileAndItsUnsavedChanges) {
  const std::string loaded = dir + "/loaded.seq";
  ASSERT_TRUE(saveSequence(loaded).saved);
  rememberSavedState();
  showFileState();
  EXPECT_EQ(fake.fileShown, "");
  EXPECT_EQ(fake.unsavedShown, 0);
  Master.bpm = 99.0f;
  showFileState();
  EXPECT_EQ(fake.unsavedShown, 1) << "a change with no file yet";
  fake.dialogAnswers = {loaded};
  onLoad(nullptr);
  EXPECT_EQ(fake.fileShown, "loaded.seq") << "the name without its folder";
  EXPECT_EQ(fake.unsavedShown, 0);
  Master.bpm = 98.0f;
  showFileState();
  EXPECT_EQ(fake.unsavedShown, 1);
  const std::string other = dir + "/other.seq";
  fake.dialogAnswers = {other};
  onSave(nullptr);
  EXPECT_EQ(fake.fileShown, "other.seq");
  EXPECT_EQ(fake.unsavedShown, 0);
}

// Each dialog's name is its own last path; with none, it opens in
// the folder of the other command's last file. Save adds ".seq"; Load finds NAME.seq for a
// NAME typed that names no file.
TEST_F(CommandTest, DialogsStartAtTheLastFileAndSaveAddsTheSuffix) {
  const std::string saved = dir + "/saved.seq";
  fake.dialogAnswers = {saved, ""};
  onSave(nullptr);
  EXPECT_EQ(fake.lastRequest.defaultSuffix, "seq");
  EXPECT_EQ(fake.lastRequest.lastFile, "");
  onLoad(nullptr);
  EXPECT_EQ(fake.lastRequest.defaultSuffix, "seq") << "a bare name finds its .seq file";
  EXPECT_EQ(fake.lastRequest.lastFile, saved) << "the first Load opens where the Save went";
  EXPECT_EQ(fake.find("openDialog")->text, "") << "with no name of its own";
}

// Closing asks only when the state differs from the last Load or Save (or the start); Save runs
// the Save command, and the window closes only when that wrote the file.
TEST_F(CommandTest, ClosingAsksAboutUnsavedChangesOnly) {
  const std::string goodPath = dir + "/closing.seq";
  const std::string badPath = dir + "/no/such/folder/closing.seq";
  // The "no change" row scripts a Save and a good path on purpose: neither may be used, because no
  // question is asked.
  const struct {
    const char* what;
    bool change;
    SaveChangesAnswer answer;
    std::string dialogAnswer;  // the Save dialog's, empty: cancelled
    int closes;
    std::vector<std::string> ops;
  } cases[] = {
      {"no change", false, SaveChangesAnswer::Save, goodPath, 1, {}},
      {"Cancel", true, SaveChangesAnswer::Cancel, goodPath, 0, {"askToSaveChanges"}},
      {"Discard", true, SaveChangesAnswer::Discard, goodPath, 1, {"askToSaveChanges"}},
      {"a cancelled Save",
       true,
       SaveChangesAnswer::Save,
       "",
       0,
       {"askToSaveChanges", "saveDialog"}},
      {"a failed Save",
       true,
       SaveChangesAnswer::Save,
       badPath,
       0,
       {"askToSaveChanges", "saveDialog", "messageBox"}},
      {"a Save", true, SaveChangesAnswer::Save, goodPath, 1, {"askToSaveChanges", "saveDialog"}},
  };
  for (const auto& c : cases) {
    resetToStartupState();
    // Has to follow the reset and precede the change: it makes the startup state the saved one, so
    // that the step set below is the only difference.
    rememberSavedState();
    // Removes what an earlier row saved, so that the file's presence later proves that this row
    // wrote it.
    std::remove(goodPath.c_str());
    if (c.change) Sequence.steps[9][1] = 1;
    fake.calls.clear();
    fake.saveChangesAnswer = c.answer;
    // Replaces the whole list, so an answer left unused by the row before, as after Cancel or
    // Discard, can't reach this one.
    fake.dialogAnswers = {c.dialogAnswer};
    EXPECT_EQ(onCloseRequest(nullptr), c.closes) << c.what;
    EXPECT_EQ(commandOps(), c.ops) << c.what;
    // All three are needed: the Save answer, a path that can be written, and a change that makes
    // the question appear at all.
    const bool wrote =
        c.answer == SaveChangesAnswer::Save && c.dialogAnswer == goodPath && c.change;
    EXPECT_EQ(access(goodPath.c_str(), F_OK) == 0, wrote) << c.what;
    // After Discard the window closes but the state still counts as unsaved, since nothing was
    // written.
    EXPECT_EQ(hasUnsavedChanges(), c.change && !wrote) << c.what;
  }
}

// A sound Load or a Save leaves nothing unsaved; a corrupt file's mixture is unsaved work.
TEST_F(CommandTest, LoadsAndSavesSetWhatCountsAsSaved) {
  rememberSavedState();
  const std::string sound = dir + "/sound.seq";
  const std::string corrupt = dir + "/corrupt.seq";
  Master.bpm = 140.0f;
  // Writes the file without the Save command, which leaves the state counted as unsaved, as the
  // check below shows.
  ASSERT_TRUE(saveSequence(sound).saved);
  std::string text = readFile(sound);
  // Misspells the first "bpm" in the text, so the row's name no longer matches and the file loads
  // as corrupt.
  writeFile(corrupt, text.replace(text.find("bpm"), 3, "bmp"));
  EXPECT_TRUE(hasUnsavedChanges()) << "a tempo changed since the start";
  fake.dialogAnswers = {sound};
  // The file holds the same 140 bpm as the engine, so it is the Load itself that makes the state
  // count as saved.
  onLoad(nullptr);
  EXPECT_FALSE(hasUnsavedChanges()) << "after a sound load";
  // A new difference, so that the Save has something to clear.
  Delay.feedback = 0.5f;
  fake.dialogAnswers = {sound};
  onSave(nullptr);
  EXPECT_FALSE(hasUnsavedChanges()) << "after a save";
  fake.dialogAnswers = {corrupt};
  onLoad(nullptr);
  EXPECT_TRUE(hasUnsavedChanges()) << "after a corrupt file";
}
