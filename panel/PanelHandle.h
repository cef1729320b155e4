// The one panel of the drum machine.
#pragma once

#include "platform/panel/Panel.h"

// Written once from PnCreate's result; every panel call takes it. Its address is
// the user pointer given to PnCreate, through which the key handler reads it.
extern PnHandle panelHandle;
