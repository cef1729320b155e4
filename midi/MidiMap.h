// What a MIDI controller's messages are bound to: the targets, the bindings, the map and its text.
//
// A target is one of the 188 values of kEngineValues, or one of the
// transport's four buttons. A binding names one kind of message on one
// channel: a 7-bit controller, a 14-bit controller pair, an NRPN, or a note.
// The map holds at most one binding per target, and a binding belongs to one
// target at most. Everything here is plain data, fixed in size: a map is
// copied whole to the render thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/EngineValues.h"

struct MidiTarget {
  enum class Kind : std::uint8_t {
    Value,        // kEngineValues[valueIndex]
    Play,         // the transport's Play
    Stop,         // Stop
    PlayFromTop,  // Play from the top
    Link,         // the shared tempo session on or off
  };
  Kind kind = Kind::Value;
  std::uint16_t valueIndex = 0;  // into kEngineValues; 0 for the transport's

  friend bool operator==(const MidiTarget&, const MidiTarget&) = default;
};

// The targets in a fixed order, the values' first (in the table's order),
// then play, stop, play from the top and Link: an index for arrays.
constexpr std::size_t kMidiTargetCount = kEngineValueCount + 4;
constexpr std::size_t midiTargetIndex(MidiTarget target) {
  return target.kind == MidiTarget::Kind::Value
             ? target.valueIndex
             : kEngineValueCount + std::size_t(target.kind) - 1;
}
constexpr MidiTarget midiTargetAt(std::size_t index) {
  if (index < kEngineValueCount) return {MidiTarget::Kind::Value, std::uint16_t(index)};
  return {MidiTarget::Kind(index - kEngineValueCount + 1), 0};
}
constexpr bool isTransportTarget(MidiTarget target) {
  return target.kind != MidiTarget::Kind::Value;
}
// A target a note can drive: a step, a track's enable or a transport button.
constexpr bool takesNotes(MidiTarget target) {
  return isTransportTarget(target) || isIntKind(kEngineValues[target.valueIndex].kind);
}

// The target's name in a map and on the command line: the value's name
// ("bdPitchA", "seq0-07"), or "play", "stop", "top", "link".
const char* midiTargetName(MidiTarget target);
// The target of that name; false when none has it.
bool midiTargetNamed(std::string_view name, MidiTarget* target);

struct MidiBinding {
  enum class Kind : std::uint8_t {
    None,       // unbound
    Control,    // a 7-bit controller: CC number (0..119, but 6, 38 and 96..101)
    Control14,  // a 14-bit pair: CC number (0..31) with number + 32 as its low bits
    Nrpn,       // a non-registered parameter: number 0..16383 (99/98, then data entry 6/38)
    Note,       // a note-on with a velocity above 0: number 0..127
  };
  Kind kind = Kind::None;
  std::uint8_t channel = 0;  // 0..15: channel 1..16 as people count
  std::uint16_t number = 0;

  bool bound() const { return kind != Kind::None; }
  friend bool operator==(const MidiBinding&, const MidiBinding&) = default;
};

// True when the binding is one a map may hold: its number in its kind's range,
// its channel 0..15; and, for target, of a kind that can drive it (a note only
// a step, a toggle or a transport button).
bool validBinding(const MidiBinding& binding);
bool canBind(const MidiBinding& binding, MidiTarget target);
// True when both bindings take the same messages.
bool clash(const MidiBinding& a, const MidiBinding& b);

// The binding for people: "CC 74 on channel 1", "14-bit CC 7 on channel 1",
// "NRPN 1000 on channel 2", "note 36 (C2) on channel 10" (middle C, note 60,
// is C4); "" when unbound.
std::string midiBindingWords(const MidiBinding& binding);

// One binding per target, one target per binding.
struct MidiMap {
  MidiBinding bindings[kMidiTargetCount] = {};

  const MidiBinding& of(MidiTarget target) const { return bindings[midiTargetIndex(target)]; }
  // The index of a target whose binding takes the same messages (the same
  // binding, or a pair and one of its two controllers), or kMidiTargetCount.
  std::size_t find(const MidiBinding& binding) const;
  // Binds target to binding; the messages leave any other target they drove
  // (learning a message already bound moves it; a pair takes its two
  // controllers from 7-bit bindings on the same channel). False, and nothing changes,
  // when the binding cannot drive the target.
  bool bind(MidiTarget target, const MidiBinding& binding);
  void forget(MidiTarget target) { bindings[midiTargetIndex(target)] = {}; }
  void clear() { *this = MidiMap{}; }
  bool empty() const;
  friend bool operator==(const MidiMap&, const MidiMap&) = default;
};

// ---- The map's text: line by line, "#" to the end of a line a comment.
//
//   vimbrel-midi-map 1
//   # target   message  number  channel
//   bdPitchA   cc       74      1
//   masterBpm  cc14     7       1
//   delay      nrpn     1000    2
//   seq0-00    note     36      10
//   play       note     60      1
//
// The first line that is not blank or a comment is the header with the
// format's version (1). Each other such line binds one target: its name,
// the message's kind (cc, cc14, nrpn, note), its number and its channel
// (1..16), separated by blanks. A target may appear once, a message once.

// The map as text: the header, then a line per bound target in target order.
// The same map always gives the same text.
std::string midiMapText(const MidiMap& map);

// Reads a map's text. Any fault refuses the whole text, with *error set to
// the first fault's line: "line 7: no value named 'bassdrum-pitchx'"; *map
// is changed only on success.
bool parseMidiMap(std::string_view text, MidiMap* map, std::string* error);

// The same from a file (at most 1 MiB); the error names the file's problem
// or the line.
bool readMidiMapFile(const std::string& path, MidiMap* map, std::string* error);
// Writes the map's text to path through a safe replace (the old file stays
// whole until the new one is complete); false with *error set on failure.
bool writeMidiMapFile(const std::string& path, const MidiMap& map, std::string* error);
