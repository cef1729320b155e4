// What the Load and Save commands ask and tell the user, for every panel that has them:
// the drum machine's window and the plug-in's panel.
#pragma once

#include <string>

#include "seqfile/SequenceFile.h"

// Ask for a file to load, or a path to save to, with the command's dialog; true when one
// was confirmed, its full path then in *path. The dialog starts at *path, or the first time
// in the folder of otherPath (the other command's last file).
bool chooseSequenceToLoad(const char* title, std::string* path, const std::string& otherPath);
bool chooseSequenceToSave(const char* title, std::string* path, const std::string& otherPath);

// The messages after a load that could not open its file, a load that was not sound, and a
// save that failed.
void tellLoadNotOpened(const std::string& path, const LoadOutcome& outcome);
void tellLoadNotSound();
// After a Load whose volume, gains or feedback are not numbers (valuesNotFinite()).
void tellValuesNotNumbers(const std::string& path, const std::string& names);
void tellSaveFailed(const std::string& path, const SaveOutcome& outcome);
