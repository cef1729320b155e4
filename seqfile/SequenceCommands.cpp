// The Load and Save commands behind the panel's two buttons.
#include "seqfile/SequenceCommands.h"

#include <optional>

#include "output/OutputScheduler.h"
#include "panel/PanelHandle.h"
#include "seqfile/SequenceDialogs.h"
#include "seqfile/SequenceFile.h"
#include "seqfile/UnsavedChanges.h"

std::string loadPath;
std::string savePath;
std::string currentFile;

// Each dialog opens at its own last path; the first time, in the folder of the
// file the other command used last. A loaded file never pre-fills the Save
// dialog, so that saving over what was loaded is always a name chosen, not an
// Enter pressed out of habit.
bool chooseLoadPath(const char* title) { return chooseSequenceToLoad(title, &loadPath, savePath); }

bool chooseSavePath(const char* title) { return chooseSequenceToSave(title, &savePath, loadPath); }

void onLoad(void* /*context*/) {
  // Made before the pause so that it is closed last, after the output resumes.
  std::optional<SequenceReader> reader;
  const OutputPause pause;
  if (!chooseLoadPath("Load sequence")) return;
  reader.emplace(loadPath);
  // The file may have gone, or become unreadable, since it was chosen: then
  // nothing is read and the user is told which file and why.
  const LoadOutcome outcome = readSequence(*reader);
  if (!outcome.opened) {
    tellLoadNotOpened(loadPath, outcome);
    return;
  }
  currentFile = loadPath;
  // Whatever could be read is applied, sound or not, and the controls show it
  // before the user is told that the file was not sound.
  PnUpdate(panelHandle);
  // A file that was not sound leaves a state that no file holds: closing will ask.
  if (outcome.sound) rememberSavedState();
  showFileState();
  if (!outcome.sound) tellLoadNotSound();
  // Loaded as they are, as any value read, but a value that is no number
  // plays as noise or silence: the user is told which.
  if (const std::string names = valuesNotFinite(globalEngine); !names.empty())
    tellValuesNotNumbers(loadPath, names);
}

void onSave(void* /*context*/) { saveCommand(); }

bool saveCommand() {
  const OutputPause pause;
  if (!chooseSavePath("Save sequence")) return false;
  // The file is complete on the disk before the output resumes, so that a
  // failure can still be told while the output is silent.
  const SaveOutcome outcome = saveSequence(savePath);
  if (outcome.saved) {
    currentFile = savePath;
    rememberSavedState();
    showFileState();
    return true;
  }
  tellSaveFailed(savePath, outcome);
  return false;
}
