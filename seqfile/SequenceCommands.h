// The Load and Save commands behind the panel's two buttons.
#pragma once

#include <string>

// The path last chosen with each command, kept for the whole run; each dialog
// starts there (empty the first time). A load never pre-fills the save dialog
// and a save never pre-fills the load dialog.
extern std::string loadPath;
extern std::string savePath;
// The file the user works on: the last one loaded (sound or not) or saved; empty
// until then. The title band shows its name.
extern std::string currentFile;

// Button handlers; context is the button's user pointer (null) and is unused.
// Each runs inside the panel's event handling and holds up the main loop, so
// the output is silenced for its whole length and resynchronised afterwards.
void onLoad(void* context);
void onSave(void* context);
// The Save command itself: true when the file was written (false when the dialog
// was cancelled or the save failed, after telling the user why).
bool saveCommand();

// Ask the user for a path with the command's dialog; true when a file was
// confirmed, its full path then in loadPath or savePath.
bool chooseLoadPath(const char* title);
bool chooseSavePath(const char* title);
