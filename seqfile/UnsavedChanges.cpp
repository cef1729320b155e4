// Whether closing would lose work: the state as the last Load or Save left it, and the question.
#include "seqfile/UnsavedChanges.h"

#include <string>

#include "output/OutputScheduler.h"
#include "panel/PanelHandle.h"
#include "platform/dialogs/FileDialogs.h"
#include "seqfile/SequenceCommands.h"
#include "seqfile/SequenceFile.h"

namespace {
// The file's text of the state last loaded or saved. Compared as text, a change that
// the file would not record (a knob moved and moved back) is no change: nothing is lost.
std::string savedText;
}  // namespace

void rememberSavedState() { savedText = sequenceFileText(); }

bool hasUnsavedChanges() { return sequenceFileText() != savedText; }

void showFileState() {
  static std::string shownFile;
  static int shownUnsaved = -1;
  const int unsaved = hasUnsavedChanges() ? 1 : 0;
  if (currentFile == shownFile && unsaved == shownUnsaved) return;
  shownFile = currentFile;
  shownUnsaved = unsaved;
  const std::size_t slash = currentFile.find_last_of('/');
  const std::string name = slash == std::string::npos ? currentFile : currentFile.substr(slash + 1);
  PnShowFile(panelHandle, name.c_str(), unsaved);
}

int onCloseRequest(void* /*context*/) {
  if (!hasUnsavedChanges()) return 1;
  // The question holds up the main loop as a dialog does.
  const OutputPause pause;
  switch (askToSaveChanges("Vimbrel 2",
                           "The sequence has changes that are not saved. Save them before "
                           "closing?")) {
    case SaveChangesAnswer::Save:
      return saveCommand() ? 1 : 0;
    case SaveChangesAnswer::Discard:
      return 1;
    case SaveChangesAnswer::Cancel:
      break;
  }
  return 0;
}
