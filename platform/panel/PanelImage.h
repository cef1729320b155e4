// Renders the panel's whole window to a PNG file, for review and for screenshots.
#pragma once

#include "platform/panel/Panel.h"

// Draws the window as it would appear now at the panel's own size, zoom 1 (also
// before it is first shown; controls then show their variables), at the screen's
// pixel density, and writes it to pngPath.
// Returns false when nothing could be drawn or the file could not be written.
bool PnSaveImage(PnHandle panel, const char* pngPath);
