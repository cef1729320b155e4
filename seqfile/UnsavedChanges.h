// Whether closing would lose work: the state as the last Load or Save left it, and the question.
#pragma once

// Takes the engine state now as the one on file: at start-up, after a sound Load and
// after a Save. Main thread only.
void rememberSavedState();
// The engine state would be written differently from the one last taken.
bool hasUnsavedChanges();

// Shows the file worked on (its name) and whether it has unsaved changes in the
// panel's title band, when either differs from what it last showed.
void showFileState();

// The panel's close handler: with unsaved changes asks "Save", "Discard" or "Cancel";
// Save runs the Save command. Returns non-zero to let the window close: no changes,
// Discard, or a Save that wrote the file; 0 on Cancel or a Save cancelled or failed.
int onCloseRequest(void* context);
