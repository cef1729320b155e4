// What screen readers are told of a control and may do with it: role, words, value, actions.
#pragma once

namespace vimbrel::panel {

// Makes the controls known to Qt's accessibility (once per process; cheap when no screen
// reader listens).
void installControlAccessibility();

}  // namespace vimbrel::panel
