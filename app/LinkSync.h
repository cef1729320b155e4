// The drum machine in a shared tempo session on the network: Link on and off, the tempo both ways,
// the steps on the session's beat grid, start and stop shared.
//
// Main loop's thread only. Off at start; while off, nothing here touches the
// engine, the transport or the output, so the drum machine plays as it always
// has.
#pragma once

#include "platform/panel/Panel.h"

// The panel's Link strip, beside the transport; also has the output stage's
// scheduler report to the session follower from now on.
void addLinkStrip(PnHandle panel);
// Joins the session or leaves it (the strip's button, and Control+L).
void toggleLink();
bool linkOn();
// Once per pass, before the output is pumped: a tempo the user set goes to the
// session, a tempo the session has comes to the BPM field, the session's start
// and stop start and stop the drum machine, the peers are shown.
void followLink();
// After the user's transport command (kPnPlay, kPnStop, kPnPlayFromTop) has
// been carried out: while Link is on, the session starts or stops with it.
void shareTransport(int command);
// Leaves the session for good, before the program ends.
void closeLink();
