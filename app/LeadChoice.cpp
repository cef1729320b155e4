// Which clock leads the drum machine: its own, Link, the JACK transport or MIDI clock in.
#include "app/LeadChoice.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "app/LinkSync.h"
#include "engine/EngineState.h"
#include "output/MidiClockSource.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "output/TransportFollower.h"
#include "panel/PanelHandle.h"

namespace {

// ---- The JACK transport, followed.

TransportFollower transportFollower;
bool transportRollingSeen = false;

bool jackOn() {
  // It is the live path's client that reads the transport.
  if (!outputIsLive()) {
    std::fputs("Vimbrel 2: the JACK transport can lead only while the drum machine plays "
               "through a JACK server.\n",
               stderr);
    return false;
  }
  // Never its own follower: the role of timebase master goes first.
  leadLiveTransport(false);
  transportFollower.setOwnTempo(Master.bpm);
  transportFollower.restart();
  transportRollingSeen = outputPlaying();
  setLiveTimeline(&transportFollower);
  return true;
}

void jackOff() { setLiveTimeline(nullptr); }

// A followed tempo into the BPM field, shown when it differs by a bit.
void showTempo(float shown) {
  if (std::bit_cast<std::uint32_t>(shown) == std::bit_cast<std::uint32_t>(Master.bpm)) return;
  Master.bpm = shown;
  PnUpdate(panelHandle);
}

// The window's Play and Stop follow the leading clock's rolling when it
// changes (seen: the rolling last followed), so that the user's own Play or
// Stop in between stands until the clock itself starts or stops.
void followRolling(bool* seen) {
  const bool rolling = followedRolling();
  if (rolling == *seen) return;
  *seen = rolling;
  if (rolling != outputPlaying()) {
    if (rolling)
      playOutput();
    else
      stopOutput();
  }
  PnShowTransport(panelHandle, outputPlaying() ? 1 : 0);
}

// The field shows the master's tempo to a thousandth (bar|beat|tick tempi are
// often 119.99999); a tempo the field cannot hold plays as the master says
// and leaves the field as it was.
void jackFollow() {
  transportFollower.setOwnTempo(Master.bpm);
  const double tempo = followedTempo();
  if (tempo >= 1.0 && tempo <= 300.0) {
    showTempo(float(std::round(tempo * 1000.0) / 1000.0));
  }
  // The window's Play and Stop follow the transport's rolling as it changes.
  followRolling(&transportRollingSeen);
}

// While the server is lost the drum machine plays on silently by its own clock.
const char* jackWord() {
  if (!outputIsLive() || !outputProblem().empty()) return "NO SERVER";
  return followedRolling() ? "ROLLING" : "STOPPED";
}

void jackTransport(int command) {
  if (command == kPnPlayFromTop) locateLiveTransport(0);
  rollLiveTransport(command != kPnStop);
}

// ---- MIDI clock in, followed.

MidiClockSource midiClockSource;
bool midiRollingSeen = false;

bool midiClockOn() {
  // The MIDI input is the live path's client's port "in".
  if (!outputIsLive()) {
    std::fputs("Vimbrel 2: MIDI clock in can lead only while the drum machine plays through a "
               "JACK server (the clock comes in at its port \"in\").\n",
               stderr);
    return false;
  }
  midiClockSource.restart(double(Master.bpm));
  midiRollingSeen = outputPlaying();
  setLiveTimeline(&midiClockSource);
  return true;
}

void midiClockOff() { setLiveTimeline(nullptr); }

void midiClockFollow() {
  showTempo(MidiClockSource::fieldTempo(followedTempo(), Master.bpm));
  // The window's Play and Stop follow the sender's start and stop.
  followRolling(&midiRollingSeen);
}

const char* midiClockWord() {
  switch (midiClockSource.word()) {
    case MidiClockSource::Word::kStopped: return "STOPPED";
    case MidiClockSource::Word::kPlaying: return "PLAYING";
    case MidiClockSource::Word::kNoClock: break;
  }
  return "NO CLOCK";
}

// The sender starts and stops the pattern: the window's Play and Stop cannot
// move it, so the transport goes back to what the sender says at the next pass.
void midiClockTransport(int command) {
  (void)command;
  midiRollingSeen = !followedRolling();
}

// ---- Link, whose strip is its own.

bool linkTurnOn() {
  if (!linkOn()) toggleLink();
  return linkOn();
}
void linkTurnOff() {
  if (linkOn()) toggleLink();
}

// The sources, in the order their strips go from the transport leftwards.
const LeadEntry kEntries[] = {
    {TimelineLead::kLink, 'l', "", "Link", "", "link", linkTurnOn, linkTurnOff, followLink,
     nullptr, shareTransport},
    {TimelineLead::kJackTransport, 'j', "JACK", "JACK transport",
     "JACK transport: start, stop and place from the JACK server's transport and its timebase "
     "master (Control+J)",
     "jack", jackOn, jackOff, jackFollow, jackWord, jackTransport},
    {TimelineLead::kMidiClock, 'm', "CLOCK", "MIDI clock in",
     "MIDI clock in: start, stop, place and tempo from the MIDI clock coming in at the port "
     "\"in\" (Control+M)",
     "midiClock", midiClockOn, midiClockOff, midiClockFollow, midiClockWord, midiClockTransport},
};

TimelineLead current = TimelineLead::kOwn;
// The program's own clock offers itself as the transport's timebase this often.
constexpr auto kOfferEvery = std::chrono::milliseconds(500);
std::chrono::steady_clock::time_point offeredAt;
bool offering = false;

const LeadEntry* entryOf(TimelineLead lead) {
  for (const LeadEntry& e : kEntries)
    if (e.lead == lead) return &e;
  return nullptr;
}

void showStrips() {
  for (const LeadEntry& e : kEntries)
    if (e.label[0] != '\0')
      PnShowLead(panelHandle, e.id, e.lead == current ? 1 : 0,
                 e.lead == current && e.stateWord ? e.stateWord() : "OFF");
}

void leadPressed(void* entry) { chooseLead(static_cast<const LeadEntry*>(entry)->lead); }

// Link turned on or off by its own strip or key comes in as a choice too.
void noticeLink() {
  if (current == TimelineLead::kLink && !linkOn()) current = TimelineLead::kOwn;
  if (current != TimelineLead::kLink && linkOn()) {
    if (const LeadEntry* e = entryOf(current)) e->turnOff();
    current = TimelineLead::kLink;
    showStrips();
  }
}

void offerTimebase() {
  const bool offer = current == TimelineLead::kOwn && outputIsLive();
  if (!offer) {
    if (offering) leadLiveTransport(false);
    offering = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - offeredAt < kOfferEvery) return;
  offering = true;
  offeredAt = now;
  leadLiveTransport(true);
}
}  // namespace

void addLeadStrips(PnHandle panel) {
  addLinkStrip(panel);
  for (const LeadEntry& e : kEntries)
    if (e.label[0] != '\0')
      PnAddLead(panel, e.id, e.label, e.name, e.words, leadPressed, const_cast<LeadEntry*>(&e));
  showStrips();
}

void chooseLead(TimelineLead lead) {
  noticeLink();
  const LeadEntry* was = entryOf(current);
  const TimelineLead before = current;
  if (was != nullptr) was->turnOff();
  current = TimelineLead::kOwn;
  if (lead != before)
    if (const LeadEntry* e = entryOf(lead); e != nullptr && e->turnOn()) current = lead;
  // The program's own clock leading again offers itself at once.
  offeredAt = {};
  showStrips();
}

TimelineLead currentLead() { return current; }

bool leadKey(int character) {
  for (const LeadEntry& e : kEntries)
    if ((character & 0xFF) == e.key) {
      chooseLead(e.lead);
      return true;
    }
  return false;
}

void followLead() {
  noticeLink();
  if (const LeadEntry* e = entryOf(current)) {
    e->follow();
    if (e->stateWord) showStrips();
  }
  offerTimebase();
}

void shareLeadTransport(int command) {
  if (const LeadEntry* e = entryOf(current); e && e->transport) e->transport(command);
}

void closeLeads() {
  if (const LeadEntry* e = entryOf(current); e && e->lead != TimelineLead::kLink) e->turnOff();
  current = TimelineLead::kOwn;
  if (offering) leadLiveTransport(false);
  offering = false;
  closeLink();
}
