// The plug-in's ports, in the order of the panel's controls.
#include "lv2/PortTable.h"

#include <cstdio>

#include "panel/ControlNames.h"

namespace {

// The text is cut to 63 characters to fit the buffer. A pattern with one conversion leaves b
// unread.
std::string format(const char* pattern, unsigned a, unsigned b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// LV2 symbols take only letters, digits and underscores, so "seq0-07" has to become "seq0_07".
std::string symbolOf(const std::string& name) {
  std::string symbol = name;
  for (char& c : symbol)
    if (c == '-') c = '_';
  return symbol;
}

struct Builder {
  std::vector<ControlPort> ports;

  // Appends one port, so the order of calls is the order of port numbers. The kind alone decides
  // how the field is accessed: a Toggle's offset must point at an int, any other kind's at a
  // float.
  void add(std::string name, std::string words, PortKind kind, ParamRecord record,
           std::size_t offset) {
    const float maximum = kind == PortKind::Tempo ? kTempoMaximum : 1.0f;
    const float minimum = kind == PortKind::Tempo ? kTempoMinimum : 0.0f;
    const PortField field{record, kind == PortKind::Toggle, static_cast<std::uint16_t>(offset)};
    // The name is copied, not moved, because symbolOf() reads it after the first element is
    // initialised.
    ports.push_back({name, symbolOf(name), std::move(words), kind, field, minimum, maximum});
  }

  void addDrum(ParamRecord record, const char* prefix, const char* words) {
    const auto knob = [&](const char* what, std::size_t offset, const char* description) {
      add(std::string(prefix) + what, std::string(words) + " " + description, PortKind::Fraction,
          record, offset);
    };
    // Pitch and cutoff each hold two adjacent floats, B one float after A.
    knob("PitchA", offsetof(DrumParams, pitch), "pitch A");
    knob("PitchB", offsetof(DrumParams, pitch) + sizeof(float), "pitch B");
    knob("OscBlend", offsetof(DrumParams, oscBlend), "wave");
    knob("AmpDecay", offsetof(DrumParams, ampDecay), "amplitude decay");
    knob("FreqDecay", offsetof(DrumParams, freqDecay), "pitch sweep decay");
    knob("CutoffA", offsetof(DrumParams, cutoff), "cutoff A");
    knob("CutoffB", offsetof(DrumParams, cutoff) + sizeof(float), "cutoff B");
    knob("Reso", offsetof(DrumParams, resonance), "resonance");
  }
};

// Builds the table in port order. Inserting or swapping an add() renumbers the ports after it, and
// the total has to stay at kControlPortCount, since the panel indexes its arrays by it.
std::vector<ControlPort> buildPorts() {
  Builder b;
  // Each step takes five ports, its four tracks and then its blend. Cells lie step by step in the
  // record, though names put the track first: "seq0-07" is s = 7, t = 0, so table index 35, port
  // 38, and cell 28 of steps.
  for (unsigned s = 0; s < unsigned(kSteps); ++s) {
    for (unsigned t = 0; t < unsigned(kTracks); ++t)
      b.add(format("seq%u-%02u", t, s), std::string(kTrackWords[t]) + format(", step %u", s + 1),
            PortKind::Toggle, ParamRecord::Sequence,
            offsetof(SequenceParams, steps) + (s * kTracks + t) * sizeof(int));
    b.add(format("seqKnob%02u", s), format("Blend, step %u", s + 1), PortKind::Fraction,
          ParamRecord::Sequence, offsetof(SequenceParams, blend) + s * sizeof(float));
  }
  // These pairs take indices 160 to 167. Volume and tempo follow at 168 and 169, the drums from
  // 170, and the delay's two at 186 and 187.
  for (unsigned i = 0; i < unsigned(kTracks); ++i) {
    b.add(format("master%u", i), std::string(kTrackWords[i]) + " on", PortKind::Toggle,
          ParamRecord::Master, offsetof(MasterParams, enable) + i * sizeof(int));
    b.add(format("gain%u", i), std::string(kTrackWords[i]) + " gain", PortKind::Fraction,
          ParamRecord::Master, offsetof(MasterParams, gain) + i * sizeof(float));
  }
  b.add("masterVolume", "Master volume", PortKind::Fraction, ParamRecord::Master,
        offsetof(MasterParams, volume));
  b.add("masterBpm", "Tempo", PortKind::Tempo, ParamRecord::Master, offsetof(MasterParams, bpm));
  b.addDrum(ParamRecord::BassDrum, "bd", "Bass drum");
  b.addDrum(ParamRecord::SnareDrum, "sd", "Snare drum");
  b.add("delay", "Delay time", PortKind::Fraction, ParamRecord::Delay,
        offsetof(DelayParams, delay));
  b.add("feedback", "Delay feedback", PortKind::Fraction, ParamRecord::Delay,
        offsetof(DelayParams, feedback));
  return b.ports;
}

// Returned as a byte pointer because PortField offsets count bytes, not elements.
unsigned char* recordBase(ParamRecord record, const ParamRecords& records) {
  switch (record) {
    case ParamRecord::Sequence: return reinterpret_cast<unsigned char*>(records.sequence);
    case ParamRecord::Master: return reinterpret_cast<unsigned char*>(records.master);
    case ParamRecord::BassDrum: return reinterpret_cast<unsigned char*>(records.bassDrum);
    case ParamRecord::SnareDrum: return reinterpret_cast<unsigned char*>(records.snareDrum);
    case ParamRecord::Delay: return reinterpret_cast<unsigned char*>(records.delay);
  }
  return nullptr;
}

}  // namespace

// The table is built, with its allocations, on the first call. Later calls return the same vector,
// so references into it stay valid.
const std::vector<ControlPort>& controlPorts() {
  static const std::vector<ControlPort> ports = buildPorts();
  return ports;
}

// Only for a field whose isInt is false; intField() serves the others.
float* floatField(const PortField& field, const ParamRecords& records) {
  return reinterpret_cast<float*>(recordBase(field.record, records) + field.offset);
}

int* intField(const PortField& field, const ParamRecords& records) {
  return reinterpret_cast<int*>(recordBase(field.record, records) + field.offset);
}

float readField(const PortField& field, const ParamRecords& records) {
  // Any nonzero int reads as exactly 1, so callers can compare values bit for bit.
  if (field.isInt) return *intField(field, records) != 0 ? 1.0f : 0.0f;
  return *floatField(field, records);
}

// A toggle does not keep the value given: 0.3 is stored as 1 and reads back as 1.0, and a NaN
// counts as off.
void writeField(const PortField& field, const ParamRecords& records, float value) {
  if (field.isInt)
    *intField(field, records) = value > 0.0f ? 1 : 0;
  else
    *floatField(field, records) = value;
}
