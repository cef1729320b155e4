// What screen readers are told of a control and may do with it: role, words, value, actions.
#pragma once

namespace vimbrel::panel {

// Makes the controls known to Qt's accessibility (once while panels exist; cheap when no screen
// reader listens).
void installControlAccessibility();
// Takes the factory back, once the last panel is gone: Qt outlives a plug-in's
// panel, whose library (and the factory with it) the host may unload.
void removeControlAccessibility();

}  // namespace vimbrel::panel
