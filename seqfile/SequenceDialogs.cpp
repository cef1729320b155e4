// What the Load and Save commands ask and tell the user.
#include "seqfile/SequenceDialogs.h"

#include <vector>

#include "platform/dialogs/FileDialogs.h"

namespace {

constexpr char kErrorCaption[] = "Error";
constexpr char kWarningCaption[] = "Warning";
constexpr char kCorruptText[] = "Looks like that file is corrupt.";

// "All files (*)" is this platform's pattern for every file, so that a file
// saved without an extension can be loaded again.
const std::vector<FileFilter>& sequenceFilters() {
  static const std::vector<FileFilter> filters = {{"Sequence files (*.seq)", "*.seq"},
                                                  {"All files (*)", "*"}};
  return filters;
}

}  // namespace

bool chooseSequenceToLoad(const char* title, std::string* path, const std::string& otherPath) {
  FileDialogRequest request{title, sequenceFilters()};
  request.mustExist = true;
  request.lastFile = otherPath;
  // "beat" typed finds beat.seq, as the Save dialog would have named it.
  request.defaultSuffix = "seq";
  return runOpenFileDialog(request, path);
}

bool chooseSequenceToSave(const char* title, std::string* path, const std::string& otherPath) {
  FileDialogRequest request{title, sequenceFilters()};
  request.mustExist = true;  // the folder, that is
  request.confirmOverwrite = true;
  // So that the Load dialog, which lists "*.seq", finds the file again.
  request.defaultSuffix = "seq";
  request.lastFile = otherPath;
  return runSaveFileDialog(request, path);
}

void tellLoadNotOpened(const std::string& path, const LoadOutcome& outcome) {
  showMessageBox(kErrorCaption, "Could not open \"" + path + "\": " + outcome.error + ".");
}

void tellLoadNotSound() { showMessageBox(kErrorCaption, kCorruptText); }

void tellValuesNotNumbers(const std::string& path, const std::string& names) {
  std::string text = notNumbersSentence(path, names) + ".";
  text[0] = 'I';
  showMessageBox(kWarningCaption, text);
}

void tellSaveFailed(const std::string& path, const SaveOutcome& outcome) {
  showMessageBox(kErrorCaption,
                 "Could not save \"" + path + "\": " + outcome.error +
                     (outcome.oldFileKept
                          ? ". Any file already there was left as it was."
                          : ". Its folder takes no new file, so it was being written in place, "
                            "and it may now be incomplete."));
}
