// What the panel needs of the desktop session before and around its window: a
// display that can be reached, and the termination signals turned into a close.
#pragma once

#include <string>

namespace vimbrel::panel {

// Empty when a window can be opened; otherwise one sentence that names the
// display that cannot be reached and how to run on a virtual screen. May set
// QT_QPA_PLATFORM to the one display of two that can be reached, so that Qt
// does not try the other and abort. Call before the QApplication is made.
std::string displayProblem();

// From now on SIGINT, SIGTERM and SIGHUP (each unless it was ignored when the
// program started, as nohup and background jobs arrange) call onSignal on the
// main thread, from the event loop, soon after they arrive; also inside a
// dialog's own loop. The handler only writes a byte to a pipe that the event
// loop watches. Needs the QApplication; call once.
void closeOnTerminationSignals(void (*onSignal)());
// The previous signal dispositions again; the pipe and its watch go.
void stopClosingOnTerminationSignals();

}  // namespace vimbrel::panel
