// The keys of the program a panel is embedded in (PnCreateEmbedded): while
// the panel has the focus, the window system gives them to the panel, which
// hands them on to the host's window, so that the host's own keys (Ctrl+S,
// Ctrl+Q, ...) keep working and do nothing in the panel.
#pragma once

#include <QKeyEvent>

struct PnPanel;

namespace vimbrel::panel {

// A key with Control, Alt or Meta held that is none of the panel's own
// (undo and redo): in an embedded panel, the host's.
bool isHostKey(const QKeyEvent* event);

// Sends the key, pressed or released, to the host's top-level window as the
// window system would have, had the host had the focus.
void sendKeyToHost(const PnPanel* panel, const QKeyEvent* event, bool press);

}  // namespace vimbrel::panel
