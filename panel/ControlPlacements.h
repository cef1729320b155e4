// Where every control sits on the window: a constant table of 241 rectangles.
#pragma once

#include <array>

#include "panel/ControlSet.h"
#include "platform/panel/Panel.h"

// In the order the controls are added, except that the four gain faders come
// last. Fixed at compile time; nothing computes the layout at run time.
extern const std::array<PnPlacement, kControlCount> controlPlacements;
