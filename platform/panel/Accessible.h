// What screen readers are told of a control: its role, its words, its value or state.
#pragma once

namespace vimbrel::panel {

// Makes the controls known to Qt's accessibility (once per process; cheap when no screen
// reader listens).
void installControlAccessibility();

}  // namespace vimbrel::panel
