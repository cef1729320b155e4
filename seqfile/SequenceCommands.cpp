// The Load and Save commands behind the panel's two buttons.
#include "seqfile/SequenceCommands.h"

#include <optional>

#include "output/OutputScheduler.h"
#include "panel/PanelHandle.h"
#include "platform/dialogs/FileDialogs.h"
#include "seqfile/SequenceFile.h"
#include "seqfile/UnsavedChanges.h"

std::string loadPath;
std::string savePath;

namespace {

constexpr char kErrorCaption[] = "Error";
constexpr char kCorruptText[] = "Looks like that file is corrupt.";

// "All files (*)" is this platform's pattern for every file, so that a file
// saved without an extension can be loaded again.
const std::vector<FileFilter>& sequenceFilters() {
  static const std::vector<FileFilter> filters = {{"Sequence files (*.seq)", "*.seq"},
                                                  {"All files (*)", "*"}};
  return filters;
}

}  // namespace

// Each dialog opens at its own last path; the first time, in the folder of the
// file the other command used last.
bool chooseLoadPath(const char* title) {
  FileDialogRequest request{title, sequenceFilters()};
  request.mustExist = true;
  request.lastFile = savePath;
  return runOpenFileDialog(request, &loadPath);
}

bool chooseSavePath(const char* title) {
  FileDialogRequest request{title, sequenceFilters()};
  request.mustExist = true;  // the folder, that is
  request.confirmOverwrite = true;
  // So that the Load dialog, which lists "*.seq", finds the file again.
  request.defaultSuffix = "seq";
  request.lastFile = loadPath;
  return runSaveFileDialog(request, &savePath);
}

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
    showMessageBox(kErrorCaption, "Could not open \"" + loadPath + "\": " + outcome.error + ".");
    return;
  }
  // Whatever could be read is applied, sound or not, and the controls show it
  // before the user is told that the file was not sound.
  PnUpdate(panelHandle);
  // A file that was not sound leaves a state that no file holds: closing will ask.
  if (outcome.sound) rememberSavedState();
  if (!outcome.sound) showMessageBox(kErrorCaption, kCorruptText);
}

void onSave(void* /*context*/) { saveCommand(); }

bool saveCommand() {
  const OutputPause pause;
  if (!chooseSavePath("Save sequence")) return false;
  // The file is complete on the disk before the output resumes, so that a
  // failure can still be told while the output is silent.
  const SaveOutcome outcome = saveSequence(savePath);
  if (outcome.saved) {
    rememberSavedState();
    return true;
  }
  showMessageBox(kErrorCaption,
                 "Could not save \"" + savePath + "\": " + outcome.error +
                     (outcome.oldFileKept
                          ? ". Any file already there was left as it was."
                          : ". Its folder takes no new file, so it was being written in place, "
                            "and it may now be incomplete."));
  return false;
}
