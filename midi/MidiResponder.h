// What a controller's messages do to an engine's values, message by message, at their samples.
//
// The same object decides on the render thread of the live path, in the
// render tool and in the plug-in, so that one performance gives the same
// values, to the bit, in each. No allocation, lock or system call: a
// message's work is a look-up in a fixed map and a few sums.
//
// Messages come whole, three bytes with their status: JACK carries no running
// status, and a MIDI file's reader expands it. Anything shorter, and system
// messages, do nothing. Decoding, per channel:
//  - a controller (CC) 0..119 is a 7-bit value 0..127, but CC 6, 38 and
//    96..101, which carry parameter numbers and data entry;
//  - CC n (0..31) with CC n + 32 is a 14-bit pair, most significant part
//    first: the MSB alone sets the value with its low bits 0 (as the MIDI
//    standard asks, an MSB clears the LSB), and the LSB that follows refines
//    it. A 7-bit binding of CC n ignores CC n + 32;
//  - CC 99 then 98 select an NRPN (CC 101/100 select a registered parameter,
//    which nothing binds to: data entry then drives nothing), and data entry
//    CC 6 (MSB) and 38 (LSB) set its 14-bit value as for a pair. Increment
//    and decrement (CC 96, 97) are not taken;
//  - a note-on with a velocity above 0 is a press; a note-off, or a note-on
//    with velocity 0, is nothing.
//
// A controller's value v of top (127, or 16 383 for 14 bits) stands for
//   minimum + (maximum - minimum) * v / top
// of the value's range, worked in double in that order and rounded to float
// once; the tempo is then rounded to whole beats, as its spinner steps. A
// step or a track's enable is on at v >= (top + 1) / 2 and off below; a note
// flips it. A transport button is pressed by a note, or by a controller
// rising to the upper half from below (a button sending 127, then 0).
//
// Pickup: a float value is taken over only when the controller reaches or
// passes it (its last two positions lie on both sides of it, or one is on
// it); until then a message moves nothing and reports where the controller
// stands. A value changed by other means (noticeValues) is let go again. A
// step, a toggle or a transport button has no pickup.
#pragma once

#include <cstdint>

#include "midi/MidiMap.h"

// What one message did.
struct MidiAction {
  enum class Kind : std::uint8_t { Learned, Moved, Pickup, Transport };
  Kind kind = Kind::Moved;
  std::uint16_t target = 0;  // midiTargetIndex
  MidiBinding binding;
  float value = 0.0f;       // Moved
  float controller = 0.0f;  // Pickup
  bool caught = false;      // Pickup
  // Transport: carried out already, at its sample, by the live path's render
  // thread (play, stop or play from the top while the program's own clock
  // leads); stamp is what that side wrote with it (see MidiLink::respond).
  bool done = false;
  std::uint32_t stamp = 0;
  std::uint64_t sample = 0;
};

class MidiResponder {
  static_assert(kMidiTargetCount < 255, "a target's index + 1 fits a byte");

 public:
  static constexpr int kMaxActions = 5;  // what one message can do, at most

  // The map to follow; the pickups of the targets whose binding changed start again.
  void setMap(const MidiMap& map);
  const MidiMap& map() const { return map_; }
  // The next message that can drive this target binds to it; -1: none.
  void arm(int targetIndex);
  int armed() const { return armed_; }
  // True when a message may do something: a map binds something, or a target is armed.
  bool listening() const { return bound_ != 0 || armed_ >= 0; }

  // One message, at stream sample `sample`: decodes it, applies what it
  // moves to records (through kEngineValues' fields) and writes what it
  // did into out (at most kMaxActions); returns how many.
  int respond(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t sample,
              const ParamRecords& records, MidiAction* out);
  // The end of a run of messages (a cycle's): a controller's MSB that came
  // while learning with no LSB after it binds as a 7-bit controller now.
  int endOfMessages(MidiAction* out);

  // The records' values may have been changed by other means (a hand, an
  // undo, a load): those that differ from what the controller left let their
  // controller go, and must be caught again.
  void noticeValues(const ParamRecords& records);
  // Every pickup starts again (a fresh engine).
  void resetPickups(const ParamRecords& records);

  struct Pickup {
    bool known = false;  // a position has arrived
    bool caught = false;
    float position = 0.0f;  // in the value's range
    float held = 0.0f;      // the value as the controller last left or saw it
    bool pressed = false;   // a transport button's controller stands in its upper half
  };
  const Pickup& pickup(int targetIndex) const { return pickups_[targetIndex]; }

 private:
  struct Channel {
    std::uint16_t parameter = 0x3FFF;  // the NRPN selected; 0x3FFF: none
    bool registered = false;           // a registered parameter is selected
    std::uint8_t dataMsb = 0;
    std::uint8_t msb[32] = {};  // each pair's last MSB
  };
  int drive(const MidiBinding& binding, std::uint32_t v, std::uint32_t top,
            std::uint64_t sample, const ParamRecords& records, MidiAction* out);
  int press(const MidiBinding& binding, std::uint64_t sample, const ParamRecords& records,
            MidiAction* out);
  int learn(const MidiBinding& binding, std::uint64_t sample, MidiAction* out);
  // The map's bindings by message, rebuilt whenever the map changes, so that
  // a message finds its target without a search through every target.
  void index();
  std::size_t targetOf(const MidiBinding& binding) const;  // kMidiTargetCount: none

  MidiMap map_;
  // Target index + 1 by channel and number (0: none), and the NRPNs' targets.
  std::uint8_t controls_[16][128] = {};
  std::uint8_t pairs_[16][32] = {};
  std::uint8_t notes_[16][128] = {};
  std::uint8_t nrpns_[kMidiTargetCount] = {};
  std::uint16_t nrpnCount_ = 0;
  std::uint16_t bound_ = 0;
  int armed_ = -1;
  // Learning, a CC 0..31 came: it binds as a pair if its LSB comes next.
  bool pendingMsb_ = false;
  MidiBinding pending_;
  std::uint64_t pendingSample_ = 0;
  Channel channels_[16];
  Pickup pickups_[kMidiTargetCount];
};

// The float a controller's value v of top sets value to (see above).
float midiControllerValue(const EngineValue& value, std::uint32_t v, std::uint32_t top);
