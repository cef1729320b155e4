// The drum machine's 241 controls, each bound to a field of the engine state.
#pragma once

#include "platform/panel/Panel.h"

constexpr unsigned kControlCount = 241;

// Adds every control in its fixed order and writes the default pattern into
// Sequence while it goes. Called once, right after PnCreate.
void addControls(PnHandle panel);
