// Modal file dialogs and message boxes for the drum machine's commands.
//
// Main thread only, while the panel exists (the dialogs use its toolkit).
// Each call returns once the user has answered.
#pragma once

#include <string>
#include <vector>

struct FileFilter {
  std::string description;  // "Sequence files (*.seq)"
  std::string pattern;      // "*.seq"
};

struct FileDialogRequest {
  std::string title;
  std::vector<FileFilter> filters;  // the first is preselected
  // Open: only an existing file can be chosen. Save: only a file in an
  // existing folder (the user is told, and the dialog stays open).
  bool mustExist = false;
  bool confirmOverwrite = false;  // save: ask before an existing file is replaced
  // Save: added, with its dot, to a name typed without it ("seq": "beat" is saved as
  // "beat.seq", and the overwrite question is asked of that name); empty adds nothing.
  // Open: a name typed that names no file finds the file of that name with the suffix
  // ("beat" opens "beat.seq" unless a file "beat" exists).
  std::string defaultSuffix = {};
  // Where the dialog opens when *path is empty: the folder of this file (the one
  // last used by another command), if that folder still exists.
  std::string lastFile = {};
};

// Shows an open dialog (or a save dialog) that starts at *path, the file last
// chosen, showing its name; with no path it opens in the folder of lastFile, or
// else the user's Music folder (XDG_MUSIC_DIR) when it exists, or else the home
// folder, never the working folder. When the user confirms a file, writes its
// full path into *path and returns true; on cancel leaves *path alone. The side
// bar holds the home folder, Music and Documents where they exist, and the folder
// of *path; the files are listed in columns, the name column as wide as the
// dialog allows.
bool runOpenFileDialog(const FileDialogRequest& request, std::string* path);
bool runSaveFileDialog(const FileDialogRequest& request, std::string* path);

// A box with the text, the caption and one OK button, without owner window.
void showMessageBox(const std::string& caption, const std::string& text);

// A question before work is lost: the text, with the buttons "Save", "Discard" and
// "Cancel" (Enter: Save; Escape and the box's close: Cancel).
enum class SaveChangesAnswer { Save, Discard, Cancel };
SaveChangesAnswer askToSaveChanges(const std::string& caption, const std::string& text);
