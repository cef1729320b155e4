// The drum machine in a shared tempo session on the network: Link on and off, the tempo both ways,
// the steps on the session's beat grid.
//
// Main loop's thread only. Off at start; while off, nothing here touches the
// engine or the output, so the drum machine plays as it always has.
#pragma once

#include "platform/panel/Panel.h"

// The Link button and the line beside it that shows the state and the number
// of peers, beside the other controls (not among them); also tells the output
// stage's scheduler to report to the session follower.
void addLinkControls(PnHandle panel);
// Joins the session or leaves it (the button, and Control+L).
void toggleLink();
bool linkOn();
// Once per pass, before the output is pumped: a tempo the user set goes to the
// session, a tempo the session has comes to the BPM field, the peers are shown.
void followLink();
// Leaves the session for good, before the program ends.
void closeLink();
