// The one panel of the drum machine.
#include "panel/PanelHandle.h"

PnHandle panelHandle = nullptr;
