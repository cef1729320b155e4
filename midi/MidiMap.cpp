// The targets, the bindings, the map and its text.
#include "midi/MidiMap.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/SafeReplace.h"

namespace {
// Indexed by the target's Kind minus 1, since Value is 0: Play (1) gives "play", PlayFromTop (3)
// gives "top". The order must follow the enum's.
constexpr const char* kTransportNames[4] = {"play", "stop", "top", "link"};
constexpr const char* kHeader = "vimbrel-midi-map";
constexpr int kVersion = 1;
constexpr std::size_t kMaxFileBytes = 1u << 20;

// The message kinds' words in a map, by MidiBinding::Kind.
constexpr const char* kKindWords[5] = {"", "cc", "cc14", "nrpn", "note"};

// CC numbers that carry parameter numbers and data entry, or the channel's mode.
bool reservedController(unsigned number) {
  // With 6 and 38 refused here, data entry reaches the map only as an NRPN, never as a plain
  // controller.
  return number == 6 || number == 38 || (number >= 96 && number <= 101) || number >= 120;
}
}  // namespace

// A value's index is used unchecked, so it must lie below kEngineValueCount. Targets from
// midiTargetAt over 0 to kMidiTargetCount - 1 keep to that.
const char* midiTargetName(MidiTarget target) {
  if (target.kind == MidiTarget::Kind::Value) return kEngineValues[target.valueIndex].name;
  return kTransportNames[int(target.kind) - 1];
}

// Tries the targets in index order and compares whole names, case included. *target is left as it
// was when nothing matches.
bool midiTargetNamed(std::string_view name, MidiTarget* target) {
  for (std::size_t i = 0; i < kMidiTargetCount; ++i) {
    const MidiTarget t = midiTargetAt(i);
    if (name == midiTargetName(t)) {
      *target = t;
      return true;
    }
  }
  return false;
}

bool validBinding(const MidiBinding& b) {
  if (b.channel > 15) return false;
  switch (b.kind) {
    case MidiBinding::Kind::None: return false;
    case MidiBinding::Kind::Control: return !reservedController(b.number);
    // The pair's low half is number + 32, so the high half must stay below 32. Leaving out 6 also
    // leaves out 38, its low half.
    case MidiBinding::Kind::Control14: return b.number < 32 && b.number != 6;
    case MidiBinding::Kind::Nrpn: return b.number < 0x3FFF;  // 16 383 is "none selected"
    case MidiBinding::Kind::Note: return b.number < 128;
  }
  return false;
}

bool canBind(const MidiBinding& binding, MidiTarget target) {
  if (!validBinding(binding)) return false;
  // The index is checked before takesNotes, which looks it up in kEngineValues.
  if (target.kind == MidiTarget::Kind::Value && target.valueIndex >= kEngineValueCount)
    return false;
  return binding.kind != MidiBinding::Kind::Note || takesNotes(target);
}

std::string midiBindingWords(const MidiBinding& b) {
  if (!b.bound()) return "";
  static constexpr const char* kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                 "F#", "G",  "G#", "A",  "A#", "B"};
  std::string words;
  switch (b.kind) {
    case MidiBinding::Kind::Control: words = "CC " + std::to_string(b.number); break;
    case MidiBinding::Kind::Control14: words = "14-bit CC " + std::to_string(b.number); break;
    case MidiBinding::Kind::Nrpn: words = "NRPN " + std::to_string(b.number); break;
    case MidiBinding::Kind::Note:
      // Octaves count from -1: note 36 is 36 % 12 = 0, "C", and 36 / 12 - 1 = 2, so "note 36
      // (C2)".
      words = "note " + std::to_string(b.number) + " (" + kNoteNames[b.number % 12] +
              std::to_string(int(b.number / 12) - 1) + ")";
      break;
    case MidiBinding::Kind::None: break;
  }
  return words + " on channel " + std::to_string(b.channel + 1);
}

// Unbound bindings clash with nothing, not even each other, so empty entries in a map never count
// as taken. The test gives the same answer whichever way round the two are passed.
bool clash(const MidiBinding& a, const MidiBinding& b) {
  if (!a.bound() || !b.bound() || a.channel != b.channel) return false;
  if (a.kind == b.kind) return a.number == b.number;
  // A pair is its two controllers: neither may drive anything else.
  const auto pairHolds = [](const MidiBinding& pair, const MidiBinding& cc) {
    return pair.kind == MidiBinding::Kind::Control14 && cc.kind == MidiBinding::Kind::Control &&
           (cc.number == pair.number || cc.number == pair.number + 32);
  };
  // A 14-bit pair 7 clashes with CC 7 and with CC 39 on its channel, but not with NRPN 7 or note
  // 7, whose messages differ.
  return pairHolds(a, b) || pairHolds(b, a);
}

// Gives the lowest index that clashes. There can be a second one when binding is a pair and its
// two controllers drive separate targets, which is why bind() asks again.
std::size_t MidiMap::find(const MidiBinding& binding) const {
  for (std::size_t i = 0; i < kMidiTargetCount; ++i)
    if (clash(bindings[i], binding)) return i;
  return kMidiTargetCount;
}

bool MidiMap::bind(MidiTarget target, const MidiBinding& binding) {
  // Checked before anything is cleared, so a refused binding leaves the map untouched.
  if (!canBind(binding, target)) return false;
  // Each pass unbinds one clashing target, so the loop ends. Binding pair 7 takes two passes when
  // CC 7 and CC 39 each drive a target. The target itself may be among those cleared; it is set
  // just below.
  for (std::size_t i = find(binding); i < kMidiTargetCount; i = find(binding)) bindings[i] = {};
  bindings[midiTargetIndex(target)] = binding;
  return true;
}

bool MidiMap::empty() const {
  for (const MidiBinding& b : bindings)
    if (b.bound()) return false;
  return true;
}

// Writes what parseMidiMap reads back: the header first, channels counted from 1, unbound targets
// left out. Going in index order rather than in the order of binding is what makes equal maps give
// equal text.
std::string midiMapText(const MidiMap& map) {
  std::string text = std::string(kHeader) + " " + std::to_string(kVersion) + "\n";
  text += "# target  message  number  channel\n";
  for (std::size_t i = 0; i < kMidiTargetCount; ++i) {
    const MidiBinding& b = map.bindings[i];
    if (!b.bound()) continue;
    text += midiTargetName(midiTargetAt(i));
    text += ' ';
    text += kKindWords[int(b.kind)];
    text += ' ' + std::to_string(b.number) + ' ' + std::to_string(b.channel + 1) + '\n';
  }
  return text;
}

namespace {

// A line's words, blanks between; the comment cut off.
std::size_t splitWords(std::string_view line, std::string_view* words, std::size_t max) {
  // Cut before splitting, so a comment may follow a binding on its line, and a line that is all
  // comment has no words.
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
    line = line.substr(0, hash);
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // Blanks at the end of a line would otherwise count as one more, empty, word.
    if (i == line.size()) break;
    const std::size_t from = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (n < max) words[n] = line.substr(from, i - from);
    // Counted even beyond max, where nothing is stored, so the caller can tell a line that is too
    // long and name its true word count. '\r' is a blank here, so lines ending in CR LF read the
    // same.
    ++n;
  }
  return n;
}

// A decimal number of at most five digits, nothing else.
bool readNumber(std::string_view word, unsigned* out) {
  // Five digits reach 99999 at most, so the sum below cannot overflow. Signs are refused; leading
  // zeros pass, "036" being 36.
  if (word.empty() || word.size() > 5) return false;
  unsigned v = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  *out = v;
  return true;
}

// Quoted for a message, cut short and with anything unprintable shown as '?'.
std::string quoted(std::string_view word) {
  std::string out = "'";
  for (std::size_t i = 0; i < word.size() && i < 40; ++i)
    out += (word[i] >= 0x20 && word[i] < 0x7F) ? word[i] : '?';
  if (word.size() > 40) out += "...";
  return out + "'";
}

}  // namespace

// Builds the map aside and copies it to *out only after the last line, so any refusal leaves the
// caller's map as it was. *error is written only on refusal.
bool parseMidiMap(std::string_view text, MidiMap* out, std::string* error) {
  MidiMap map;
  bool header = false;
  std::size_t lineNumber = 0;
  const auto refuse = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack its newline; text then becomes empty and the loop ends after this
    // line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.find('\0') != std::string_view::npos) return refuse("a NUL byte: not a text file");
    std::string_view w[5];
    const std::size_t n = splitWords(line, w, 5);
    if (n == 0) continue;
    if (!header) {
      unsigned version = 0;
      if (n != 2 || w[0] != kHeader || !readNumber(w[1], &version))
        return refuse("not a MIDI map: it begins with " + quoted(line) + ", not '" + kHeader +
                      " " + std::to_string(kVersion) + "'");
      if (version != unsigned(kVersion))
        return refuse("a MIDI map of version " + std::to_string(version) +
                      ", which this version does not read (it reads version " +
                      std::to_string(kVersion) + ")");
      header = true;
      continue;
    }
    if (n != 4)
      return refuse("expected a target, a message kind, a number and a channel, found " +
                    std::to_string(n) + " word" + (n == 1 ? "" : "s"));
    MidiTarget target;
    if (!midiTargetNamed(w[0], &target)) return refuse("no value named " + quoted(w[0]));
    MidiBinding b;
    // Starts at 1 because word 0 belongs to None. With no match b stays unbound, which the next
    // test reports.
    for (int k = 1; k < 5; ++k)
      if (w[1] == kKindWords[k]) b.kind = MidiBinding::Kind(k);
    if (!b.bound())
      return refuse("no message kind " + quoted(w[1]) + " (cc, cc14, nrpn or note)");
    unsigned number = 0, channel = 0;
    if (!readNumber(w[2], &number)) return refuse("the number " + quoted(w[2]) + " is no number");
    if (!readNumber(w[3], &channel) || channel < 1 || channel > 16)
      return refuse("the channel " + quoted(w[3]) + " is not 1 to 16");
    // Held at 0xFFFF, which is out of range for each kind, instead of being cut to 16 bits: 65610
    // would wrap to 74 and pass as a good controller. The message below still shows the number as
    // written.
    b.number = std::uint16_t(number > 0xFFFF ? 0xFFFF : number);
    b.channel = std::uint8_t(channel - 1);
    if (!validBinding(b)) {
      const char* range = b.kind == MidiBinding::Kind::Control
                              ? "0 to 119, but 6, 38 and 96 to 101"
                          : b.kind == MidiBinding::Kind::Control14 ? "0 to 31, but 6"
                          : b.kind == MidiBinding::Kind::Nrpn      ? "0 to 16382"
                                                                   : "0 to 127";
      return refuse(std::string(kKindWords[int(b.kind)]) + " " + std::to_string(number) +
                    " cannot be bound: its number is " + range);
    }
    // The binding is valid and the target came from the table by now, so a note on a target that
    // takes none is the one reason left to refuse.
    if (!canBind(b, target))
      return refuse(std::string("a note cannot drive ") + quoted(w[0]) +
                    ": notes drive steps, track enables and the transport");
    if (map.of(target).bound()) return refuse(quoted(w[0]) + " is bound twice");
    // bind() would quietly take the message from its earlier target. In a text that is a fault, so
    // it is refused first; "cc 39" after "cc14 7" on the same channel counts as well.
    if (const std::size_t other = map.find(b); other < kMidiTargetCount)
      return refuse(midiBindingWords(b) + " is bound already, to " +
                    quoted(midiTargetName(midiTargetAt(other))));
    // The checks above leave bind() nothing to refuse and no other target to unbind, so its result
    // is not needed.
    map.bind(target, b);
  }
  if (!header) {
    lineNumber = lineNumber == 0 ? 1 : lineNumber;
    return refuse(std::string("not a MIDI map: no '") + kHeader + " " + std::to_string(kVersion) +
                  "' line");
  }
  *out = map;
  return true;
}

bool readMidiMapFile(const std::string& path, MidiMap* map, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char chunk[4096];
  // The last, short chunk makes read() fail but still has bytes in gcount(), so it must be
  // appended too. The next read gives none and ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, std::size_t(in.gcount()));
    // Tested chunk by chunk, so a huge file is given up at most 4096 bytes past the limit instead
    // of being read whole into memory.
    if (text.size() > kMaxFileBytes) {
      *error = "\"" + path + "\" is larger than a MIDI map can be (1 MiB)";
      return false;
    }
  }
  // Reaching the end of the file sets eof and fail, but not bad, so only a real read error lands
  // here.
  if (in.bad()) {
    *error = "cannot read \"" + path + "\"";
    return false;
  }
  std::string why;
  if (!parseMidiMap(text, map, &why)) {
    *error = "\"" + path + "\", " + why;
    return false;
  }
  return true;
}

bool writeMidiMapFile(const std::string& path, const MidiMap& map, std::string* error) {
  const std::string text = midiMapText(map);
  // A result other than 0 is an error number, put into words by strerror.
  if (const int e = replaceFile(path, text.data(), text.size()); e != 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(e);
    return false;
  }
  return true;
}
