// The main loop's side of MIDI control: the map, learning, and what the controller did.
//
// The program has one (midiControl()), serving the drum machine's own engine
// (globalEngine). It works alike with or without an audio server: with no
// MIDI input nothing arrives, but a map can be loaded, shown, learned into
// (armed) and given back as text all the same.
//
// Under JACK the render thread decides every controller message (at its
// sample, pickup included) and reports what it did. poll() hands those
// reports over one at a time. A move the render thread applied is written
// into the served engine by poll() itself, before it returns, so that the
// records the main loop publishes next carry it (the render thread keeps
// re-applying its moves until a snapshot that has seen them arrives): the
// caller shows the move, makes its undo entry from `previous` to `value` and
// announces it, and need write nothing.
//
// Main loop's thread only, except where said.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "midi/MidiMap.h"

struct Engine;

// What the controller did, as poll() gives it.
struct MidiReport {
  enum class Kind : std::uint8_t {
    Learned,    // target is bound to binding now (it moved nothing); learning has ended
    Moved,      // target's value became value (already in the engine), from previous
    Pickup,     // target's controller stands at controller; caught: it drives the value now
    Transport,  // target (play, stop, top or Link) was pressed: carry it out as its button,
                // or, when done, bring the window into line with it
  };
  Kind kind = Kind::Moved;
  MidiTarget target;
  MidiBinding binding;       // Learned: the new binding; otherwise the one that drove it
  float value = 0.0f;        // Moved: the value now
  float previous = 0.0f;     // Moved: the served engine's value before
  float controller = 0.0f;   // Pickup: where the controller stands, in the value's own range
  bool caught = false;       // Pickup: the controller has taken the value over
  // Transport: the live path's render thread carried it out at its sample
  // already (the program's own clock led); stamp: the count of the main
  // loop's transport orders it had carried out by then (output/LiveRenderer).
  bool done = false;
  std::uint32_t stamp = 0;
  std::uint64_t sample = 0;  // the stream sample the message came in at
};

// Where a target's controller stands, for the panel's display.
struct MidiPickup {
  bool known = false;       // a message of its binding has arrived since it was bound
  bool caught = false;      // it drives the value (until the value changes by other means)
  float controller = 0.0f;  // where it stands, in the value's range
};

class MidiLink;  // the render thread's end (midi/MidiLink.h)

class MidiControl {
 public:
  explicit MidiControl(Engine& served);
  ~MidiControl();
  MidiControl(const MidiControl&) = delete;
  MidiControl& operator=(const MidiControl&) = delete;

  // ---- Learning. The next message that can drive the armed target binds to
  // it (a note only for a step, a toggle or a transport button; a controller
  // or an NRPN for anything) and moves nothing; a message already bound
  // elsewhere moves to it. Arming another target replaces the first.
  void arm(MidiTarget target);
  void cancelLearning();
  std::optional<MidiTarget> armed() const;

  // ---- The map.
  void forget(MidiTarget target);
  MidiBinding bindingOf(MidiTarget target) const;
  // "CC 74 on channel 1"...; "" when unbound (see midiBindingWords).
  std::string bindingWords(MidiTarget target) const;
  const MidiMap& map() const;
  // Replaces the map by the text's, or refuses it whole: false with *error
  // naming the line ("line 7: no value named 'bassdrum-pitchx'"), the map as
  // it was. Learning is cancelled either way; every pickup starts again.
  bool loadText(std::string_view text, std::string* error);
  // The map as text: the same map always gives the same text.
  std::string text() const;
  // Files through readMidiMapFile / writeMidiMapFile.
  bool loadFile(const std::string& path, std::string* error);
  bool saveFile(const std::string& path, std::string* error) const;
  void clear();

  // ---- Each pass: the next report, oldest first; false when none is waiting.
  bool poll(MidiReport* report);
  // Where the target's controller stands, as the reports so far said.
  MidiPickup pickupOf(MidiTarget target) const;

  // ---- For the live path (output/): the render thread's end, and how many
  // moves the main loop has taken into the served engine (published with its records).
  MidiLink& link();
  std::uint64_t movesTaken() const;

 private:
  struct State;
  State* state_;
};

// The drum machine's own, serving globalEngine.
MidiControl& midiControl();
