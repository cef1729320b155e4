// The Load and Save commands behind the panel's two buttons.
#include "seqfile/SequenceCommands.h"

#include "output/OutputScheduler.h"
#include "panel/PanelHandle.h"
#include "platform/dialogs/FileDialogs.h"
#include "seqfile/SequenceFile.h"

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

bool chooseLoadPath(const char* title) {
  FileDialogRequest request{title, sequenceFilters()};
  request.mustExist = true;
  return runOpenFileDialog(request, &loadPath);
}

bool chooseSavePath(const char* title) {
  FileDialogRequest request{title, sequenceFilters()};
  request.confirmOverwrite = true;
  return runSaveFileDialog(request, &savePath);
}

void onLoad(void* /*context*/) {
  pauseOutput(1);
  if (!chooseLoadPath("Load sequence")) {
    pauseOutput(0);
    return;
  }
  // The file may have gone, or become unreadable, since it was chosen: then
  // nothing is read and the user is told which file and why.
  const LoadOutcome outcome = loadSequence(loadPath);
  if (!outcome.opened) {
    showMessageBox(kErrorCaption, "Could not open \"" + loadPath + "\": " + outcome.error + ".");
    pauseOutput(0);
    return;
  }
  // Whatever could be read is applied, sound or not, and the controls show it
  // before the user is told that the file was not sound.
  PnUpdate(panelHandle);
  if (!outcome.sound) showMessageBox(kErrorCaption, kCorruptText);
  pauseOutput(0);
}

void onSave(void* /*context*/) {
  pauseOutput(1);
  if (!chooseSavePath("Save sequence")) {
    pauseOutput(0);
    return;
  }
  // Saving goes through a temporary file, so a failure leaves the old file as it was.
  const SaveOutcome outcome = saveSequence(savePath);
  if (!outcome.saved)
    showMessageBox(kErrorCaption, "Could not save \"" + savePath + "\": " + outcome.error +
                                      ". Any file already there was left as it was.");
  pauseOutput(0);
}
