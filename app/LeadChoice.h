// Which clock leads the drum machine: its own, Link, the JACK transport or MIDI clock in, one at
// a time, each with its button and state word in the title band beside LINK.
//
// Main loop's thread only. Everything is off at start (no setting is kept):
// the drum machine's own clock leads and it plays exactly as it always has.
// Choosing a source turns the one that led off first; choosing the one that
// leads turns it off.
#pragma once

#include "output/Timeline.h"
#include "platform/panel/Panel.h"

// One source the user can put in the lead. A new source is one more entry in
// the table in LeadChoice.cpp, with its functions beside it.
struct LeadEntry {
  TimelineLead lead;
  int key;                   // with Control, the low 8 bits of the character: 'l', 'j', 'm'
  const char* label;         // the button's word, "JACK"; empty: the entry draws its own strip (Link)
  const char* name;          // the button's name for screen readers, "JACK transport"
  const char* words;         // its tool tip and the start of its description
  const char* id;            // the strip's: objects "<id>Button" and "<id>State" ("jack")
  // Turns the source on; false when it cannot lead now (no server): it stays off.
  bool (*turnOn)();
  void (*turnOff)();
  // Once a pass while it leads: its tempo to the BPM field, its start and stop to the transport.
  void (*follow)();
  // While it leads: the state word ("ROLLING", "STOPPED", "NO MASTER"); off, the strip says "OFF".
  const char* (*stateWord)();
  // After the user's transport command (kPnPlay, kPnStop, kPnPlayFromTop) while it leads.
  void (*transport)(int command);
};

// The strips, in the title band left of the transport (Link's among them), after PnAddTransport.
void addLeadStrips(PnHandle panel);
// The user's choice (a button, or Control and the entry's key): that source
// leads, or, when it leads already, none does.
void chooseLead(TimelineLead lead);
TimelineLead currentLead();
// Control and a key: true when it chose a source.
bool leadKey(int character);
// Once a pass, before the output is pumped: the leading source follows, the
// strips show its state, and the program's own clock offers itself to the JACK
// transport as its timebase while it leads.
void followLead();
// After the user's transport command has been carried out.
void shareLeadTransport(int command);
// Every source off, before the program ends.
void closeLeads();
