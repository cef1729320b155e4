// Every value the user edits, described once: the 188 values that the panel's
// controls are bound to, the plug-in's control ports carry and a .seq file holds.
//
// kEngineValues lists them in the order the panel adds their controls, which is
// also the order of the plug-in's ports, so that neither ever moves. Each entry
// says where the value lives in the records (by member pointer), its name, its
// words, its kind and range, its start value, how its text reads and where it
// stands in a .seq file. The control set, the port table, the .seq reader and
// writer and the start-up values are all made from it: a new value is one more
// entry here. The table is built at compile time and checked there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/EngineParams.h"

// What sets a value, and so how it is held and what range it keeps.
enum class ValueKind : std::uint8_t {
  Step,    // a cell of the step grid: an int, 1 on, 0 off
  Toggle,  // a track's enable: an int, 1 on, 0 off
  Knob,    // a float, 0..1
  Fader,   // a track's gain: a float, 0..1
  Tempo,   // the tempo spinner: a float, whole beats per minute from 1 to 300
};

constexpr bool isIntKind(ValueKind kind) {
  return kind == ValueKind::Step || kind == ValueKind::Toggle;
}

// The section a value belongs to, on the panel and in a .seq file alike, in the order of both.
enum class ValueSection : std::uint8_t { Sequence, Master, BassDrum, SnareDrum, Delay };
constexpr int kValueSections = 5;

struct SectionWords {
  const char* fileName;  // the name on its .seq section line: "BassDrum"
  const char* caption;   // the panel section's caption: "Bass Drum"
  const char* words;     // for people and screen readers: "Bass drum"
};

inline constexpr SectionWords kSectionWords[kValueSections] = {
    {"Sequence", "Sequence", "Sequence"},
    {"Master", "Master", "Master"},
    {"BassDrum", "Bass Drum", "Bass drum"},
    {"SnareDrum", "Snare Drum", "Snare drum"},
    {"Delay", "Delay", "Delay"},
};

constexpr const SectionWords& sectionWords(ValueSection section) {
  return kSectionWords[static_cast<int>(section)];
}

// What each track is called where people read it.
inline constexpr const char* kTrackWords[kTracks] = {"Bass drum", "Snare drum", "Noise",
                                                     "Silent track"};

// How the text of a value v reads, in the value bubble and to a screen reader.
struct ValueText {
  enum class Form : std::uint8_t {
    Plain,     // v itself to three decimals; a check button says on or off
    Scaled,    // scale x v to `decimals` digits, then unit: "312.5 ms", "125 BPM"
    Decibels,  // 20 log10(scale x v) with its sign to `decimals` digits, then unit: "+6.0 dB"
    Pitch,     // the pitch the knob sets and the drum's at the step playing, in hertz
  };
  Form form;
  float scale;
  unsigned decimals;
  const char* unit;
};

// Where a value stands in a .seq file: in the row named key, which is row number
// `row` (from 0) under its section's line, at position `index` of that row.
struct SeqPlace {
  std::uint8_t row;
  const char* key;
  std::uint8_t index;
};

// Where a value lives in an engine's records: the float or the int at `index`
// of one member of one record (0 for a member that is a single value; a cell
// of steps is step x 4 + track, as the array is held).
struct ValueField {
  bool isInt;                                              // an int, reached by intAt
  float* (*floatAt)(const ParamRecords&, unsigned index);  // null for an int
  int* (*intAt)(const ParamRecords&, unsigned index);      // null for a float
  unsigned index;
};

struct EngineValue {
  char name[16];   // its control's name, the key it is known by everywhere: "seq0-07"
  char words[32];  // for people and screen readers: "Bass drum, step 8"
  ValueKind kind;
  ValueSection section;
  float minimum;
  float maximum;
  float start;  // the value once the drum machine has started
  ValueText text;
  SeqPlace place;
  ValueField field;
};

// 32 x (4 cells + a blend), 8 + 2 master, 16 drum, 2 delay.
constexpr std::size_t kEngineValueCount = 188;

// ---- How the table is built, at compile time.
namespace enginevalues {

// The element `index` of member `member` of record `record`, as ValueField keeps it.
template <auto record, auto member>
constexpr auto* elementAt(const ParamRecords& records, unsigned index) {
  auto& m = (*(records.*record)).*member;
  using Member = std::remove_reference_t<decltype(m)>;
  if constexpr (std::rank_v<Member> == 2) {
    constexpr unsigned inner = std::extent_v<Member, 1>;
    return &m[index / inner][index % inner];
  } else if constexpr (std::rank_v<Member> == 1) {
    return &m[index];
  } else {
    return &m;
  }
}

template <auto record, auto member>
constexpr ValueField fieldOf(unsigned index = 0) {
  using Element = std::remove_pointer_t<decltype(elementAt<record, member>(
      std::declval<const ParamRecords&>(), 0))>;
  if constexpr (std::is_same_v<Element, int>)
    return {true, nullptr, &elementAt<record, member>, index};
  else
    return {false, &elementAt<record, member>, nullptr, index};
}

template <std::size_t N>
constexpr void append(char (&out)[N], const char* text) {
  std::size_t n = 0;
  while (out[n] != '\0') ++n;
  for (; *text != '\0'; ++text) out[n++] = *text;  // past the end does not compile
  out[n] = '\0';
}

// value in at least `digits` digits.
template <std::size_t N>
constexpr void appendNumber(char (&out)[N], unsigned value, unsigned digits = 1) {
  char text[12] = {};
  int n = 0;
  do {
    text[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0 || unsigned(n) < digits);
  char reversed[12] = {};
  for (int i = 0; i < n; ++i) reversed[i] = text[n - 1 - i];
  append(out, reversed);
}

constexpr ValueText kPlain = {ValueText::Form::Plain, 1.0f, 3, ""};

// The default pattern: track 0 on every fourth step and on the last.
constexpr int defaultPatternCell(int step) { return (step % 4 == 0 || step == kSteps - 1) ? 1 : 0; }

struct Builder {
  std::array<EngineValue, kEngineValueCount> values{};
  std::size_t count = 0;

  // A value with its kind's range, plain text and start 0; its name and words are appended.
  constexpr EngineValue& add(ValueKind kind, ValueSection section, SeqPlace place,
                             ValueField field) {
    EngineValue& v = values[count++];
    v.kind = kind;
    v.section = section;
    v.minimum = kind == ValueKind::Tempo ? 1.0f : 0.0f;
    v.maximum = kind == ValueKind::Tempo ? 300.0f : 1.0f;
    v.start = 0.0f;
    v.text = kPlain;
    v.place = place;
    v.field = field;
    return v;
  }

  constexpr void addStepGrid() {
    constexpr const char* rowKeys[kTracks] = {"sequence0", "sequence1", "sequence2", "sequence3"};
    for (unsigned s = 0; s < unsigned(kSteps); ++s) {
      for (unsigned t = 0; t < unsigned(kTracks); ++t) {
        // A track's row holds its 32 cells; steps is held step-major.
        EngineValue& cell = add(
            ValueKind::Step, ValueSection::Sequence, {std::uint8_t(t), rowKeys[t], std::uint8_t(s)},
            fieldOf<&ParamRecords::sequence, &SequenceParams::steps>(s * kTracks + t));
        append(cell.name, "seq");
        appendNumber(cell.name, t);
        append(cell.name, "-");
        appendNumber(cell.name, s, 2);
        append(cell.words, kTrackWords[t]);
        append(cell.words, ", step ");
        appendNumber(cell.words, s + 1);
        if (t == 0) cell.start = float(defaultPatternCell(int(s)));
      }
      EngineValue& blend =
          add(ValueKind::Knob, ValueSection::Sequence, {4, "blend", std::uint8_t(s)},
              fieldOf<&ParamRecords::sequence, &SequenceParams::blend>(s));
      append(blend.name, "seqKnob");
      appendNumber(blend.name, s, 2);
      append(blend.words, "Blend, step ");
      appendNumber(blend.words, s + 1);
    }
  }

  constexpr void addMaster() {
    constexpr auto master = ValueSection::Master;
    // The file's rows: enable, volume, bpm, gain.
    for (unsigned i = 0; i < unsigned(kTracks); ++i) {
      EngineValue& enable = add(ValueKind::Toggle, master, {0, "enable", std::uint8_t(i)},
                                fieldOf<&ParamRecords::master, &MasterParams::enable>(i));
      append(enable.name, "master");
      appendNumber(enable.name, i);
      append(enable.words, kTrackWords[i]);
      append(enable.words, " on");
      enable.start = 1.0f;
      EngineValue& gain = add(ValueKind::Fader, master, {3, "gain", std::uint8_t(i)},
                              fieldOf<&ParamRecords::master, &MasterParams::gain>(i));
      append(gain.name, "gain");
      appendNumber(gain.name, i);
      append(gain.words, kTrackWords[i]);
      append(gain.words, " gain");
      gain.start = 0.5f;  // unity: a voice enters the mix at twice its gain
      gain.text = {ValueText::Form::Decibels, 2.0f, 1, "dB"};
    }
    EngineValue& volume = add(ValueKind::Knob, master, {1, "volume", 0},
                              fieldOf<&ParamRecords::master, &MasterParams::volume>());
    append(volume.name, "masterVolume");
    append(volume.words, "Master volume");
    volume.start = 1.0f;
    volume.text = {ValueText::Form::Decibels, 1.0f, 1, "dB"};  // it scales the mix as it is
    EngineValue& bpm = add(ValueKind::Tempo, master, {2, "bpm", 0},
                           fieldOf<&ParamRecords::master, &MasterParams::bpm>());
    append(bpm.name, "masterBpm");
    append(bpm.words, "Tempo");
    bpm.start = 125.0f;
    bpm.text = {ValueText::Form::Scaled, 1.0f, 0, "BPM"};  // whole beats, as the spinner steps
  }

  // The bass drum's and the snare drum's knobs are alike but for their prefix, words and starts.
  template <auto drum>
  constexpr void addDrum(ValueSection section, const char* prefix, bool bass) {
    const char* drumWords = sectionWords(section).words;
    const auto knob = [&](const char* what, const char* words, SeqPlace place, ValueField field,
                          float start) -> EngineValue& {
      EngineValue& v = add(ValueKind::Knob, section, place, field);
      append(v.name, prefix);
      append(v.name, what);
      append(v.words, drumWords);
      append(v.words, " ");
      append(v.words, words);
      v.start = bass ? start : 0.0f;
      return v;
    };
    // The file's rows: ampDecay, oscBlend, freqDecay, pitch, cutoff, resonance.
    constexpr ValueText pitchText = {ValueText::Form::Pitch, 1.0f, 1, "Hz"};
    knob("PitchA", "pitch A", {3, "pitch", 0}, fieldOf<drum, &DrumParams::pitch>(0), 0.0f).text =
        pitchText;
    knob("PitchB", "pitch B", {3, "pitch", 1}, fieldOf<drum, &DrumParams::pitch>(1), 0.0f).text =
        pitchText;
    knob("OscBlend", "wave", {1, "oscBlend", 0}, fieldOf<drum, &DrumParams::oscBlend>(), 0.0f);
    knob("AmpDecay", "amplitude decay", {0, "ampDecay", 0}, fieldOf<drum, &DrumParams::ampDecay>(),
         0.03125f);
    knob("FreqDecay", "pitch sweep decay", {2, "freqDecay", 0},
         fieldOf<drum, &DrumParams::freqDecay>(), 0.03125f);
    knob("CutoffA", "cutoff A", {4, "cutoff", 0}, fieldOf<drum, &DrumParams::cutoff>(0), 1.0f);
    knob("CutoffB", "cutoff B", {4, "cutoff", 1}, fieldOf<drum, &DrumParams::cutoff>(1), 1.0f);
    knob("Reso", "resonance", {5, "resonance", 0}, fieldOf<drum, &DrumParams::resonance>(), 0.0f);
  }

  constexpr void addDelay() {
    EngineValue& delay = add(ValueKind::Knob, ValueSection::Delay, {0, "delay", 0},
                             fieldOf<&ParamRecords::delay, &DelayParams::delay>());
    append(delay.name, "delay");
    append(delay.words, "Delay time");
    delay.text = {ValueText::Form::Scaled, 1000.0f, 1, "ms"};  // the value is in seconds
    EngineValue& feedback = add(ValueKind::Knob, ValueSection::Delay, {1, "feedback", 0},
                                fieldOf<&ParamRecords::delay, &DelayParams::feedback>());
    append(feedback.name, "feedback");
    append(feedback.words, "Delay feedback");
  }
};

constexpr std::array<EngineValue, kEngineValueCount> makeValues() {
  Builder b;
  b.addStepGrid();
  b.addMaster();
  b.addDrum<&ParamRecords::bassDrum>(ValueSection::BassDrum, "bd", true);
  b.addDrum<&ParamRecords::snareDrum>(ValueSection::SnareDrum, "sd", false);
  b.addDelay();
  if (b.count != kEngineValueCount) throw "the table holds another number of values";
  return b.values;
}

}  // namespace enginevalues

inline constexpr std::array<EngineValue, kEngineValueCount> kEngineValues =
    enginevalues::makeValues();

// The step grid's values by track and step: each step's four cells, then its blend knob.
constexpr const EngineValue& stepCellValue(int track, int step) {
  return kEngineValues[std::size_t(step * (kTracks + 1) + track)];
}
constexpr const EngineValue& blendValue(int step) {
  return kEngineValues[std::size_t(step * (kTracks + 1) + kTracks)];
}

namespace enginevalues {
constexpr bool sameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
// Every name is the key of one value (its control, its port, its place), a
// step or a toggle is an int and every other value a float, and the grid's
// values stand where the two functions above find them. Checked once, where
// the engine state is defined.
constexpr bool wellFormed() {
  for (std::size_t i = 0; i < kEngineValues.size(); ++i) {
    const EngineValue& v = kEngineValues[i];
    if (v.field.isInt != isIntKind(v.kind)) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (sameText(kEngineValues[j].name, v.name)) return false;
  }
  for (int s = 0; s < kSteps; ++s) {
    for (int t = 0; t < kTracks; ++t) {
      const EngineValue& cell = stepCellValue(t, s);
      if (cell.kind != ValueKind::Step || cell.place.row != t || cell.place.index != s) return false;
    }
    if (!sameText(blendValue(s).place.key, "blend") || blendValue(s).place.index != s) return false;
  }
  return true;
}
}  // namespace enginevalues

// ---- Reading and writing a value in a set of records.

inline float* floatField(const EngineValue& value, const ParamRecords& records) {
  return value.field.floatAt(records, value.field.index);
}
inline int* intField(const EngineValue& value, const ParamRecords& records) {
  return value.field.intAt(records, value.field.index);
}

// Writes the start value of every value of `section` into records (the other records may be null).
constexpr void writeStartValues(const ParamRecords& records, ValueSection section) {
  for (const EngineValue& v : kEngineValues) {
    if (v.section != section) continue;
    if (v.field.isInt)
      *v.field.intAt(records, v.field.index) = int(v.start);
    else
      *v.field.floatAt(records, v.field.index) = v.start;
  }
}

// Start-up writes the pattern's start values (writeDefaultPattern) and the bass
// drum's (setBassDrumStartValues); the master's stand from construction on and
// every other record starts at zero, so a start value elsewhere needs start-up
// to write it. Checked once, where the engine state is defined.
constexpr bool startsAreWritten() {
  for (const EngineValue& v : kEngineValues) {
    const bool written = v.section == ValueSection::Sequence || v.section == ValueSection::Master ||
                         v.section == ValueSection::BassDrum;
    if (!written && v.start != 0.0f) return false;
  }
  return true;
}

// The master section's start values, as a record.
constexpr MasterParams masterStartValues() {
  MasterParams master{};
  writeStartValues({nullptr, &master, nullptr, nullptr, nullptr}, ValueSection::Master);
  return master;
}
