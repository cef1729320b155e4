// Fakes of the platform layers for the drum machine's tests: they record calls and play back
// scripted answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineState.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/panel/Panel.h"

// One recorded call of the panel, the dialogs or the device, in the order made.
struct FakeCall {
  FakeCall(std::string op, std::string name = "", std::string text = "",
           const void* target = nullptr, float minimum = 0, float maximum = 0, unsigned count = 0)
      : op(std::move(op)),
        name(std::move(name)),
        text(std::move(text)),
        target(target),
        minimum(minimum),
        maximum(maximum),
        count(count) {}
  std::string
      op;  // "PnCreate", "PnAddKnob", ..., "openDialog", "saveDialog", "messageBox", "deviceOpen"
  std::string name;  // control name, dialog title or message caption
  std::string text;  // caption/text of the control, the path a dialog started at, or a message
  const void* target = nullptr;  // bound variable, handler or user pointer
  float minimum = 0, maximum = 0;
  unsigned count = 0;  // spinner's last argument, placement count, edit flag
};

// A read-out's wording as PnSetValueFormat was given it.
struct FakeValueFormat {
  float scale = 0;
  int decibels = 0;
  unsigned decimals = 0;
  std::string unit;
};

// The shared tempo session as the drum machine sees it; the test plays the peers.
struct FakeLink {
  int made = 0;  // sessions made
  bool enabled = false;
  bool startStopSync = false;
  std::size_t peers = 0;
  double tempo = 0;          // the session's tempo (what a peer set, or the drum machine)
  std::vector<double> sent;  // tempos the drum machine sent, in order
  std::int64_t micros = 1'000'000'000;
  double beatAtMicros = 0;  // the session's beat at `micros`
  bool playing = false;
  std::int64_t playingAt = 0;  // when it last started or stopped
  double barRequested = 0;     // the quantum of a start at a bar's first beat, 0 for none
  // Run whenever the drum machine reads the session's clock (a render cycle
  // that comes between two of the main loop's steps, say).
  std::function<void()> onNow;
};

class LiveSource;
// A JACK server for the live path, when the test offers one: its cycles run
// when the test says, each moving the session's clock on by its length (no
// latency), and what they render is kept.
struct FakeLiveServer {
  LiveSource* source = nullptr;
  std::uint64_t stream = 0;
  std::vector<float> out;
  void cycle(std::uint32_t frames);
};

struct FakeWorld {
  std::vector<FakeCall> calls;
  // PnDescribe and PnSetValueFormat by control name, kept apart from the calls, since
  // they add nothing and place nothing.
  std::map<std::string, std::string> words;
  std::map<std::string, FakeValueFormat> valueFormats;
  std::map<std::string, std::pair<PnValueWords, void*>> valueWords;  // PnSetValueWords
  std::map<std::string, std::pair<int, std::uint32_t>> buttonKeys;   // PnSetButtonKey
  PnCloseHandler closeHandler = nullptr;
  void* closeUser = nullptr;
  // The answer to the question before closing, and the last file dialog's request.
  SaveChangesAnswer saveChangesAnswer = SaveChangesAnswer::Cancel;
  FileDialogRequest lastRequest;
  std::vector<PnPlacement> placed;  // copies of the records given to PnPlaceControls
  PnKeyHandler keyHandler = nullptr;
  void* keyUser = nullptr;
  // The transport strip, kept apart from the calls: it is not one of the controls.
  PnTransportHandler transportHandler = nullptr;
  void* transportUser = nullptr;
  int transportShown = -1;  // what PnShowTransport last said, -1 before any call
  // The Link strip, likewise.
  PnButtonHandler linkHandler = nullptr;
  void* linkUser = nullptr;
  int linkShown = -1;  // what PnShowLink last said, -1 before any call
  unsigned linkPeersShown = 0;
  // The learn handler, the notes, the pickup markers and the moves from outside, by name.
  PnLearnHandler learnHandler = nullptr;
  void* learnUser = nullptr;
  std::map<std::string, std::pair<std::string, int>> notes;  // PnSetControlNote: words, bound
  std::map<std::string, std::pair<int, float>> pickups;      // PnShowPickup: shown, value
  std::vector<std::pair<std::string, float>> moves;          // PnMoveFromOutside, in order
  float linkTempoShown = 0.0f;              // what PnShowLinkTempo last said
  std::map<std::string, std::string> beyond;  // PnShowBeyond's words by control, while given
  // The lead strips, by id: their handlers and what PnShowLead last said.
  struct LeadShown {
    PnButtonHandler handler = nullptr;
    void* user = nullptr;
    int on = -1;
    std::string word;
  };
  std::map<std::string, LeadShown> leads;
  // The file's name and unsaved state as PnShowFile last said (-1 before any call).
  std::string fileShown;
  int unsavedShown = -1;
  // PnAdvanceAll returns non-zero this many times, then 0; before returning it
  // runs the action for that pass, if any (pass numbers count from 1).
  int openPasses = 0;
  int advanceCalls = 0;
  std::function<void(int pass)> onAdvance;
  // The device's played byte count, and how often it was asked.
  std::uint64_t playedBytes = 0;
  int positionReads = 0;
  double deviceLatencyMicros = 0.0;  // what the device says lies between its count and the ear
  bool deviceClosed = false;
  // Scripted dialog answers, consumed in order: the path to choose, or empty to cancel.
  std::vector<std::string> dialogAnswers;
  bool noWindow = false;      // PnCreate fails
  std::string noSoundReason;  // the device fails to open with this reason
  // Changes the device reports, one per position read: a reason the sound
  // stopped, or empty when it came back.
  std::vector<std::string> soundChanges;
  // The bass drum's parameters as they stood when the last control was added and at the placement.
  DrumParams bassWhenLastAdded{};
  DrumParams bassWhenPlaced{};
  FakeLink link;
  bool offerLive = false;          // openOutput finds a JACK server
  FakeLiveServer* live = nullptr;  // the one it opened, while open

  std::vector<std::string> ops() const;
  const FakeCall* find(const std::string& op, const std::string& name = "") const;
  // Presses a key on the panel as the library would deliver it.
  void pressKey(int character, int repeat = 0, std::uint32_t modifiers = 0) const;
  // Clicks a button by name: calls its handler with its user pointer.
  void clickButton(const std::string& name) const;
  // Clicks the Link strip's button.
  void clickLink() const;
  // Asks the learn handler as the panel's menu, keys and actions do.
  void askLearn(const std::string& name, int action) const;
  // Works the transport strip as the panel would: kPnPlay, kPnStop, kPnPlayFromTop.
  void runTransport(int command) const;
};

extern FakeWorld fake;
void resetFakes();
