// The main loop's side of MIDI control.
#include "midi/MidiControl.h"

#include "engine/EngineState.h"
#include "midi/MidiLink.h"

// Holds the main loop's map, armed target and pickups, and trades them with the other end of a
// link. Changes to the map or to learning are published through the link; what comes back waits
// there until poll() takes it and applies it to the engine or to this state. So nothing learned or
// moved takes effect unless poll() is called.
struct MidiControl::State {
  explicit State(Engine& engine) : served(engine) {}
  Engine& served;
  MidiMap map;
  int armed = -1;
  std::uint32_t arming = 0;
  MidiLink link;
  MidiPickup pickups[kMidiTargetCount] = {};

  // Sends map, armed target, arming number and taken count as one message, so call it after the
  // last field has changed.
  void publish() { link.publish({map, armed, arming, link.taken()}); }
  void restartPickups() {
    for (MidiPickup& p : pickups) p = {};
  }
  // A map read (or refused, and the map stays): learning ends either way.
  bool load(bool read, const MidiMap& loaded) {
    armed = -1;
    if (read) {
      map = loaded;
      restartPickups();
    }
    // Needed after a refused read too, because learning has ended even though the map is the same.
    publish();
    return read;
  }
};

MidiControl::MidiControl(Engine& served) : state_(new State(served)) {}
MidiControl::~MidiControl() { delete state_; }

void MidiControl::arm(MidiTarget target) {
  state_->armed = int(midiTargetIndex(target));
  // Arming the same target twice publishes two different numbers, so the second arming can be told
  // from the first.
  ++state_->arming;
  state_->publish();
}

void MidiControl::cancelLearning() {
  if (state_->armed < 0) return;
  state_->armed = -1;
  state_->publish();
}

std::optional<MidiTarget> MidiControl::armed() const {
  if (state_->armed < 0) return std::nullopt;
  return midiTargetAt(std::size_t(state_->armed));
}

void MidiControl::forget(MidiTarget target) {
  state_->map.forget(target);
  state_->pickups[midiTargetIndex(target)] = {};
  state_->publish();
}

MidiBinding MidiControl::bindingOf(MidiTarget target) const { return state_->map.of(target); }

std::string MidiControl::bindingWords(MidiTarget target) const {
  return midiBindingWords(state_->map.of(target));
}

const MidiMap& MidiControl::map() const { return state_->map; }

bool MidiControl::loadText(std::string_view text, std::string* error) {
  // Parsing into a local map keeps the one in use whole when the text is refused.
  MidiMap map;
  return state_->load(parseMidiMap(text, &map, error), map);
}

std::string MidiControl::text() const { return midiMapText(state_->map); }

bool MidiControl::loadFile(const std::string& path, std::string* error) {
  MidiMap map;
  return state_->load(readMidiMapFile(path, &map, error), map);
}

bool MidiControl::saveFile(const std::string& path, std::string* error) const {
  return writeMidiMapFile(path, state_->map, error);
}

void MidiControl::clear() {
  state_->map.clear();
  state_->armed = -1;
  state_->restartPickups();
  state_->publish();
}

// Takes one action per call, so call it until it returns false; report is then left untouched.
bool MidiControl::poll(MidiReport* report) {
  MidiAction a;
  if (!state_->link.pop(&a)) return false;
  *report = MidiReport{};
  // Converted by number, so both Kind enumerations must keep the same order.
  report->kind = MidiReport::Kind(int(a.kind));
  report->target = midiTargetAt(a.target);
  report->binding = a.binding;
  report->sample = a.sample;
  switch (a.kind) {
    case MidiAction::Kind::Learned:
      state_->map.bind(report->target, a.binding);
      state_->pickups[a.target] = {};
      state_->armed = -1;
      state_->publish();
      break;
    case MidiAction::Kind::Moved: {
      report->value = a.value;
      // The target number indexes the value table directly, so a Moved action must name an engine
      // value.
      const EngineValue& value = kEngineValues[a.target];
      const ParamRecords records = paramRecords(state_->served);
      if (value.field.isInt) {
        // The old value is reported before it is overwritten. The new one loses its fraction, so
        // 0.9 would store 0, unlike in writeField().
        int* field = intField(value, records);
        report->previous = float(*field);
        *field = int(a.value);
      } else {
        float* field = floatField(value, records);
        report->previous = *field;
        *field = a.value;
      }
      break;
    }
    case MidiAction::Kind::Pickup:
      report->controller = a.controller;
      report->caught = a.caught;
      state_->pickups[a.target] = {true, a.caught, a.controller};
      break;
    case MidiAction::Kind::Transport:
      report->done = a.done;
      report->stamp = a.stamp;
      break;
  }
  return true;
}

MidiPickup MidiControl::pickupOf(MidiTarget target) const {
  return state_->pickups[midiTargetIndex(target)];
}

MidiLink& MidiControl::link() { return state_->link; }
std::uint64_t MidiControl::movesTaken() const { return state_->link.taken(); }

// The one instance, made on first use and bound to globalEngine by reference.
MidiControl& midiControl() {
  static MidiControl control(globalEngine);
  return control;
}
