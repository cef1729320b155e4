// What a controller's messages do to an engine's values.
#include "midi/MidiResponder.h"

#include <cmath>

namespace {
constexpr std::uint16_t kNoParameter = 0x3FFF;
constexpr std::uint32_t kTop7 = 127;
constexpr std::uint32_t kTop14 = 16383;

// True from 64 up for a top of 127, and from 8192 up for 16383.
bool upperHalf(std::uint32_t v, std::uint32_t top) { return 2 * v >= top + 1; }

MidiBinding bindingOf(MidiBinding::Kind kind, unsigned channel, unsigned number) {
  return {kind, std::uint8_t(channel), std::uint16_t(number)};
}
}  // namespace

// Spreads 0..top evenly over the value's range: v = 0 gives its minimum. The same formula serves
// 7-bit and 14-bit messages, which differ only in top.
float midiControllerValue(const EngineValue& value, std::uint32_t v, std::uint32_t top) {
  // In double, left to right, one rounding to float at the end: the same
  // float on every machine (no fused multiply-add, see the build).
  double x = double(value.minimum) +
             (double(value.maximum) - double(value.minimum)) * double(v) / double(top);
  // A tempo lands on whole numbers, halves going up: 120.4 gives 120, 120.5 gives 121.
  if (value.kind == ValueKind::Tempo) x = std::floor(x + 0.5);
  return float(x);
}

// Only targets whose binding changed lose their pickup. A map published again for some other
// reason therefore does not make a caught knob let go.
void MidiResponder::setMap(const MidiMap& map) {
  for (std::size_t i = 0; i < kMidiTargetCount; ++i)
    if (!(map.bindings[i] == map_.bindings[i])) {
      pickups_[i].known = pickups_[i].caught = pickups_[i].pressed = false;
    }
  map_ = map;
}

void MidiResponder::arm(int targetIndex) {
  armed_ = targetIndex >= 0 && std::size_t(targetIndex) < kMidiTargetCount ? targetIndex : -1;
  // An MSB still waiting belonged to the previous arming and is dropped. MidiLink::cycleStarts
  // calls endOfMessages first, so a waiting one is learned before a new arming arrives. It also
  // keeps the rule that pendingMsb_ is set only while armed_ is a real index, which learn() relies
  // on.
  pendingMsb_ = false;
}

void MidiResponder::resetPickups(const ParamRecords& records) {
  for (std::size_t i = 0; i < kMidiTargetCount; ++i) pickups_[i] = Pickup{};
  noticeValues(records);
}

void MidiResponder::noticeValues(const ParamRecords& records) {
  for (std::size_t i = 0; i < kEngineValueCount; ++i) {
    const EngineValue& value = kEngineValues[i];
    const float now = value.field.isInt ? float(*intField(value, records))
                                        : *floatField(value, records);
    Pickup& p = pickups_[i];
    // held is the value as last seen here or as set by press() and drive(). A controller's own
    // move thus compares equal and stays caught, while a change from elsewhere differs and lets
    // the controller go.
    if (now != p.held) {
      p.caught = false;
      p.held = now;
    }
  }
}

// Needs armed_ to be a valid index. Writes one Learned action and ends the arming; the message
// that was learned changes no value.
int MidiResponder::learn(const MidiBinding& binding, std::uint64_t sample, MidiAction* out) {
  const MidiTarget target = midiTargetAt(std::size_t(armed_));
  if (!map_.bind(target, binding)) return 0;
  armed_ = -1;
  pendingMsb_ = false;
  Pickup& p = pickups_[midiTargetIndex(target)];
  // The learned message does not count as a position, so the controller must still meet or cross
  // the value before it drives it.
  p.known = p.caught = p.pressed = false;
  MidiAction& a = out[0];
  a = MidiAction{};
  a.kind = MidiAction::Kind::Learned;
  a.target = std::uint16_t(midiTargetIndex(target));
  a.binding = binding;
  a.sample = sample;
  return 1;
}

int MidiResponder::endOfMessages(MidiAction* out) {
  if (!pendingMsb_) return 0;
  // No LSB followed, so the waiting controller is learned as a plain 7-bit one, at the sample its
  // message came in.
  return learn(pending_, pendingSample_, out);
}

int MidiResponder::press(const MidiBinding& binding, std::uint64_t sample,
                         const ParamRecords& records, MidiAction* out) {
  const std::size_t t = map_.find(binding);
  if (t == kMidiTargetCount || !(map_.bindings[t] == binding)) return 0;
  MidiAction& a = out[0];
  a = MidiAction{};
  a.target = std::uint16_t(t);
  a.binding = binding;
  a.sample = sample;
  if (t >= kEngineValueCount) {
    a.kind = MidiAction::Kind::Transport;
    return 1;
  }
  const EngineValue& value = kEngineValues[t];
  int* field = intField(value, records);
  *field = *field != 0 ? 0 : 1;
  // Recorded so that noticeValues does not take this toggle for a change made elsewhere.
  pickups_[t].held = float(*field);
  a.kind = MidiAction::Kind::Moved;
  a.value = float(*field);
  return 1;
}

int MidiResponder::drive(const MidiBinding& binding, std::uint32_t v, std::uint32_t top,
                         std::uint64_t sample, const ParamRecords& records, MidiAction* out) {
  const std::size_t t = map_.find(binding);
  // find() also gives targets that merely clash. With pair 7 bound, a plain CC 7 finds the pair's
  // target but must not drive it with a 7-bit value; respond() calls again with the pair's
  // binding.
  if (t == kMidiTargetCount || !(map_.bindings[t] == binding)) return 0;
  Pickup& p = pickups_[t];
  const auto action = [&](MidiAction::Kind kind) -> MidiAction {
    MidiAction a;
    a.kind = kind;
    a.target = std::uint16_t(t);
    a.binding = binding;
    a.sample = sample;
    return a;
  };
  if (t >= kEngineValueCount) {
    // A button: pressed as it rises into the upper half.
    const bool pressed = upperHalf(v, top);
    // Values of 0, 70, 100, 20, 70 press twice, at each 70; 100 is still the first press.
    const bool rose = pressed && !p.pressed;
    p.pressed = pressed;
    if (!rose) return 0;
    out[0] = action(MidiAction::Kind::Transport);
    return 1;
  }
  const EngineValue& value = kEngineValues[t];
  if (value.field.isInt) {
    int* field = intField(value, records);
    // Steps and toggles need no pickup: they follow the controller's half at once, and a message
    // that leaves the level as it is reports nothing.
    const int level = upperHalf(v, top) ? 1 : 0;
    p.held = float(level);
    if (*field == level) return 0;
    *field = level;
    out[0] = action(MidiAction::Kind::Moved);
    out[0].value = float(level);
    return 1;
  }
  float* field = floatField(value, records);
  const float now = *field;
  const float q = midiControllerValue(value, v, top);
  int n = 0;
  if (!p.caught) {
    // Caught when the controller lands on the value or passes it between two messages: with the
    // value at 0.5, going from 0.3 to 0.6 catches it. The first message has no earlier position,
    // so only an exact match will do.
    const bool reached =
        q == now || (p.known && ((p.position <= now && now <= q) || (q <= now && now <= p.position)));
    p.caught = reached;
    out[n] = action(MidiAction::Kind::Pickup);
    out[n].controller = q;
    out[n].caught = reached;
    ++n;
  }
  // Stored after the test above, which needs the previous position.
  p.known = true;
  p.position = q;
  // Runs in the same call that caught the value, so one message can give two actions, Pickup and
  // then Moved.
  if (p.caught && q != now) {
    *field = q;
    out[n] = action(MidiAction::Kind::Moved);
    out[n].value = q;
    ++n;
  }
  if (p.caught) p.held = q;
  return n;
}

int MidiResponder::respond(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t sample,
                           const ParamRecords& records, MidiAction* out) {
  if (size < 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0) return 0;
  const unsigned type = bytes[0] & 0xF0u, ch = bytes[0] & 0x0Fu;
  const unsigned number = bytes[1] & 0x7Fu, v = bytes[2] & 0x7Fu;
  // Other messages return before the waiting MSB is looked at, so a note-off or a pitch bend
  // between the two halves does not end the wait.
  if (type != 0x90 && type != 0xB0) return 0;
  if (type == 0x90 && v == 0) return 0;  // a note-off
  int n = 0;
  // Learning, an MSB waits for its LSB only as long as the very next message.
  if (pendingMsb_) {
    // CC 7 followed by CC 39 on the same channel is learned as pair 7. Anything else settles the
    // MSB as a 7-bit controller and is then handled as usual, with nothing armed any more.
    if (type == 0xB0 && ch == pending_.channel && number == pending_.number + 32u)
      return learn(bindingOf(MidiBinding::Kind::Control14, ch, pending_.number), sample, out);
    n += learn(pending_, pendingSample_, out);
  }
  Channel& c = channels_[ch];
  if (type == 0x90) {
    const MidiBinding note = bindingOf(MidiBinding::Kind::Note, ch, number);
    if (armed_ >= 0 && canBind(note, midiTargetAt(std::size_t(armed_))))
      return n + learn(note, sample, out + n);
    return n + press(note, sample, records, out + n);
  }
  switch (number) {
    // 99 sets the upper seven bits of the parameter number and 98 the lower, in either order: 7
    // and 104 select 7 * 128 + 104 = 1000.
    case 99: c.parameter = std::uint16_t((v << 7) | (c.parameter & 0x7Fu));
      c.registered = false;
      return n;
    case 98: c.parameter = std::uint16_t((c.parameter & 0x3F80u) | v);
      c.registered = false;
      return n;
    case 101:
    // A registered parameter is now selected, so data entry is ignored until 99 or 98 comes again.
    case 100: c.registered = true; return n;
    case 96:
    case 97: return n;
    case 6:
    case 38: {
      if (c.registered || c.parameter == kNoParameter) return n;
      std::uint32_t value;
      if (number == 6) {
        c.dataMsb = std::uint8_t(v);
        // The MSB acts at once with its low bits at 0, and a following LSB refines it: 64 gives
        // 8192, then 5 gives 8197.
        value = v << 7;
      } else {
        value = (std::uint32_t(c.dataMsb) << 7) | v;
      }
      const MidiBinding nrpn = bindingOf(MidiBinding::Kind::Nrpn, ch, c.parameter);
      if (armed_ >= 0) return n + learn(nrpn, sample, out + n);
      return n + drive(nrpn, value, kTop14, sample, records, out + n);
    }
    default: break;
  }
  if (number >= 120) return n;  // the channel's mode messages
  const MidiBinding cc = bindingOf(MidiBinding::Kind::Control, ch, number);
  if (number < 32) {
    // Kept while learning too, so the first LSB after a pair is learned joins the right upper
    // half.
    c.msb[number] = std::uint8_t(v);
    if (armed_ >= 0) {
      pendingMsb_ = true;
      pending_ = cc;
      pendingSample_ = sample;
      return n;
    }
    // The message is tried as a 7-bit controller and as the upper half of a pair. bind() never
    // leaves both in a map, so at most one of the two calls acts.
    n += drive(cc, v, kTop7, sample, records, out + n);
    if (n < kMaxActions)
      n += drive(bindingOf(MidiBinding::Kind::Control14, ch, number), v << 7, kTop14, sample,
                 records, out + n);
    return n;
  }
  if (armed_ >= 0) return n + learn(cc, sample, out + n);
  n += drive(cc, v, kTop7, sample, records, out + n);
  // 32 to 63 may be the low half of a pair, joined with the last MSB on the channel: 100 on CC 7,
  // then 5 on CC 39, gives 12805.
  if (number < 64 && n < kMaxActions)
    n += drive(bindingOf(MidiBinding::Kind::Control14, ch, number - 32),
               (std::uint32_t(c.msb[number - 32]) << 7) | v, kTop14, sample, records, out + n);
  return n;
}
