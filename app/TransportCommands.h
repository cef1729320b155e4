// Play and stop from the window's transport strip and its keys.
#pragma once

// The panel's transport handler: command is kPnPlay, kPnStop or kPnPlayFromTop
// (Panel.h); user is the address of panelHandle, as for the key handler. The
// strip is told the state that follows.
void onPanelTransport(void* user, int command);
