// Between the main loop's MIDI control and the render thread.
#include "midi/MidiLink.h"

bool MidiLink::pop(MidiAction* action) {
  if (!reports_.pop(action)) return false;
  ++taken_;
  return true;
}

void MidiLink::cycleStarts() {
  MidiAction out[MidiResponder::kMaxActions];
  report(out, responder_.endOfMessages(out));
  if (!setup_.take()) return;
  const MidiSetup& setup = setup_.current();
  MidiMap map = setup.map;
  // A binding learned here that the main loop has not taken yet stays.
  if (learned_ && setup.reportsSeen < learnedReport_)
    map.bind(midiTargetAt(learnedTarget_), learnedBinding_);
  else
    learned_ = false;
  responder_.setMap(map);
  arming_ = setup.arming;
  responder_.arm(setup.armed >= 0 && setup.arming != learnedArming_ ? setup.armed : -1);
}

void MidiLink::recordsArrive(const ParamRecords& next, std::uint64_t reportsSeen) {
  for (std::size_t i = 0; i < kEngineValueCount; ++i) {
    if (moveReport_[i] <= reportsSeen) continue;
    const EngineValue& value = kEngineValues[i];
    if (value.field.isInt)
      *intField(value, next) = int(moveValue_[i]);
    else
      *floatField(value, next) = moveValue_[i];
  }
}

bool MidiLink::respond(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t sample,
                       const ParamRecords& records, PressHand hand, void* user) {
  MidiAction out[MidiResponder::kMaxActions];
  const int n = responder_.respond(bytes, size, sample, records, out);
  report(out, n, hand, user);
  for (int i = 0; i < n; ++i)
    if (out[i].kind == MidiAction::Kind::Moved) return true;
  return false;
}

void MidiLink::report(MidiAction* actions, int count, PressHand hand, void* user) {
  for (int i = 0; i < count; ++i) {
    MidiAction& a = actions[i];
    // Carried out whether or not its report finds room: the sound must not wait for the window.
    if (hand != nullptr && a.kind == MidiAction::Kind::Transport) {
      const MidiTarget::Kind kind = midiTargetAt(a.target).kind;
      if (kind != MidiTarget::Kind::Link) a.done = hand(user, kind, &a.stamp);
    }
    // A report the queue refuses (the main loop stopped taking them) is lost,
    // and its move is not put back over the window's records: they hold.
    if (!reports_.push(a)) continue;
    ++sent_;
    if (a.kind == MidiAction::Kind::Moved && a.target < kEngineValueCount) {
      moveReport_[a.target] = sent_;
      moveValue_[a.target] = a.value;
    } else if (a.kind == MidiAction::Kind::Learned) {
      learned_ = true;
      learnedArming_ = arming_;
      learnedTarget_ = a.target;
      learnedBinding_ = a.binding;
      learnedReport_ = sent_;
    }
  }
}
