// Reads a Standard MIDI file's notes and places them on the render's samples by its tempo map.
#include "tools/render/MidiInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/SampleRate.h"
#include "engine/SampleEngine.h"

namespace {

// A file larger than this is no performance to re-render, but a mistake.
constexpr std::size_t kLargestFile = 64u << 20;
constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 bpm

// One kept message, with its time in ticks from the start of its track. Tracks all start at tick
// 0, so ticks from different tracks compare directly.
struct TimedNote {
  std::uint64_t tick;
  std::size_t order;  // the file's order, for notes at one tick
  int track;          // the voice it strikes, or -1
  std::uint8_t message[3];
};
// Takes its order from the same counter as the notes, though the two lists are sorted and walked
// separately.
struct TempoChange {
  std::uint64_t tick;
  std::size_t order;
  std::uint32_t microsPerQuarter;
};

// A cursor over bytes it does not own. Only quantity() checks the end for itself: before byte(),
// big() or skip() the caller must have asked left() for as many bytes. A copy moves on its own and
// leaves the first one where it was.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
  bool left(std::size_t n) const { return std::size_t(end_ - at_) >= n; }
  bool done() const { return at_ == end_; }
  std::uint8_t byte() { return *at_++; }
  std::uint32_t big(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | *at_++;
    return v;
  }
  // A variable-length quantity: at most four bytes.
  bool quantity(std::uint32_t* value) {
    std::uint32_t v = 0;
    // Each byte adds seven bits, high ones first, and a clear top bit marks the last: 0x81 0x48
    // gives 1 * 128 + 72 = 200. A fourth byte that still asks for more is refused.
    for (int i = 0; i < 4; ++i) {
      if (!left(1)) return false;
      const std::uint8_t b = byte();
      v = v << 7 | (b & 0x7Fu);
      if ((b & 0x80u) == 0) {
        *value = v;
        return true;
      }
    }
    return false;
  }
  void skip(std::size_t n) { at_ += n; }
  const std::uint8_t* here() const { return at_; }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

// Returns false so that a parsing step can report and leave in one statement.
bool fault(std::string* error, const char* what) {
  *error = std::string("not a standard MIDI file (") + what + ")";
  return false;
}

// One track's events: its notes and its tempo changes.
bool readTrack(Reader track, bool controls, std::vector<TimedNote>* notes,
               std::vector<TempoChange>* tempos, std::size_t* order, std::string* error) {
  // The sum of the deltas so far. It is 64 bits wide because a single delta can already take 28.
  std::uint64_t tick = 0;
  std::uint8_t status = 0;  // running status
  while (!track.done()) {
    std::uint32_t delta = 0;
    if (!track.quantity(&delta)) return fault(error, "a time runs past its track");
    tick += delta;
    if (!track.left(1)) return fault(error, "an event runs past its track");
    // Either a new status byte or, when its top bit is clear, the first data byte of a message
    // that reuses the last status.
    std::uint8_t first = track.byte();
    if (first == 0xFF) {  // a meta event
      if (!track.left(1)) return fault(error, "a meta event runs past its track");
      const std::uint8_t type = track.byte();
      std::uint32_t length = 0;
      if (!track.quantity(&length) || !track.left(length))
        return fault(error, "a meta event runs past its track");
      // The tempo is read without moving the cursor, since the skip below passes over the body of
      // every meta event alike. Bytes 07 A1 20 make 500000. Zero is refused, as it would put all
      // the notes under it at one moment.
      if (type == 0x51 && length == 3) {
        const std::uint8_t* p = track.here();
        const std::uint32_t tempo = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        if (tempo == 0) return fault(error, "a tempo of no time a quarter note");
        tempos->push_back({tick, (*order)++, tempo});
      }
      track.skip(length);
      // Whatever follows in the chunk is ignored; the caller steps over the chunk by its stated
      // length, not by where this reader stopped.
      if (type == 0x2F) break;  // the end of the track
      continue;
    }
    if (first == 0xF0 || first == 0xF7) {  // system exclusive
      std::uint32_t length = 0;
      if (!track.quantity(&length) || !track.left(length))
        return fault(error, "a system exclusive message runs past its track");
      track.skip(length);
      // A data byte that comes next without a new status is then refused rather than read under
      // the old one.
      status = 0;
      continue;
    }
    std::uint8_t message[3] = {0, 0, 0};
    if (first & 0x80u) {
      status = first;
      if (!track.left(1)) return fault(error, "a message runs past its track");
      first = track.byte();
    } else if (status == 0) {
      return fault(error, "a message with no status");
    }
    message[0] = status;
    message[1] = first;
    const std::uint8_t kind = status & 0xF0u;
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte. Reading two would
    // swallow the next event's delta time.
    const bool twoBytes = kind != 0xC0 && kind != 0xD0;
    if (twoBytes) {
      if (!track.left(1)) return fault(error, "a message runs past its track");
      message[2] = track.byte();
    }
    const int struck = struckTrack(message, twoBytes ? 3 : 2);
    const bool control = controls && (kind == 0xB0 || kind == 0x90);
    if (struck >= 0 || control)
      notes->push_back({tick, (*order)++, struck, {message[0], message[1], message[2]}});
  }
  return true;
}

using Wide = unsigned __int128;  // a time's exact product never overflows it

// round(numerator / denominator), halves up.
std::uint64_t roundedQuotient(Wide numerator, Wide denominator) {
  // Adds half a denominator before the division cuts off the fraction: 7 / 2 becomes (14 + 2) / 4
  // = 4. The denominator must not be zero, which parseMidi checks before it calls.
  return std::uint64_t((2 * numerator + denominator) / (2 * denominator));
}

}  // namespace

namespace {

// Gathers the notes and tempo changes of all tracks first and converts times afterwards, because a
// tempo change in one track also governs the notes of the others.
bool parseMidi(const std::vector<std::uint8_t>& bytes, bool controls,
               std::vector<TimedMidi>* strokes, std::string* error) {
  Reader file(bytes.data(), bytes.size());
  // Fourteen bytes are the tag, the length and three 16-bit fields, so the reads up to the
  // division need no further check.
  if (!file.left(14) || std::memcmp(file.here(), "MThd", 4) != 0)
    return fault(error, "no MThd header");
  file.skip(4);
  const std::uint32_t headerLength = file.big(4);
  if (headerLength < 6 || !file.left(headerLength)) return fault(error, "a short header");
  file.big(2);  // the format: the tracks are read alike in every one
  const std::uint32_t trackCount = file.big(2);
  const std::uint32_t division = file.big(2);
  // A header may state more than the six bytes used here; the rest is passed over.
  file.skip(headerLength - 6);
  if (division == 0) return fault(error, "no ticks a quarter note");
  std::vector<TimedNote> notes;
  std::vector<TempoChange> tempos;
  std::size_t order = 0;
  // A file that ends before the stated number of tracks is accepted with those it has.
  for (std::uint32_t t = 0; t < trackCount && !file.done(); ++t) {
    if (!file.left(8)) return fault(error, "a track runs past the file");
    const bool isTrack = std::memcmp(file.here(), "MTrk", 4) == 0;
    file.skip(4);
    const std::uint32_t length = file.big(4);
    if (!file.left(length)) return fault(error, "a track runs past the file");
    if (isTrack &&
        !readTrack(Reader(file.here(), length), controls, &notes, &tempos, &order, error))
      return false;
    file.skip(length);  // a chunk of another kind is passed over, as the format asks
  }
  // The counter runs on from track to track, so notes at one tick stay in track order, then in
  // their order within the track.
  const auto byTime = [](const auto& a, const auto& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  };
  std::stable_sort(notes.begin(), notes.end(), byTime);
  std::stable_sort(tempos.begin(), tempos.end(), byTime);

  strokes->clear();
  // The top bit marks SMPTE time, with the frame rate as a negative high byte: 0xE728 is 25 frames
  // of 40 ticks, 1000 ticks a second. Tempo changes play no part here.
  if (division & 0x8000u) {
    // SMPTE: frames a second (29 is 30 000 / 1 001) and ticks a frame.
    const int fps = -int(std::int8_t(division >> 8));
    const std::uint32_t perFrame = division & 0xFFu;
    if (fps <= 0 || perFrame == 0) return fault(error, "an SMPTE division of no time");
    // Both sides of the quotient carry the factor 1001, which keeps the 29 rate in whole numbers.
    const Wide ticksPerSecondTimes1001 =
        fps == 29 ? Wide(30000) * perFrame : Wide(fps) * perFrame * 1001;
    for (const TimedNote& n : notes)
      strokes->push_back({roundedQuotient(Wide(n.tick) * kSampleRate * 1001,
                                          ticksPerSecondTimes1001),
                          {n.message[0], n.message[1], n.message[2]}, n.track});
    return true;
  }
  // Ticks a quarter note: the time in microseconds x division, summed tempo
  // by tempo, so that the sample is rounded once, from the exact time.
  Wide elapsed = 0;  // microseconds x division, at tick `at`
  std::uint64_t at = 0;
  std::uint32_t tempo = kDefaultTempo;
  std::size_t nextTempo = 0;
  // Both lists are in time order, so one pass serves and no tick difference goes below zero. With
  // 96 ticks a quarter, 500000 up to tick 96 and 1000000 after it, a note at tick 192 has 48000000
  // + 96000000; divided by 96 that is 1.5 s, sample 66150 at 44 100 Hz.
  for (const TimedNote& n : notes) {
    // A tempo change at the note's own tick applies to it (it lies before in time).
    while (nextTempo < tempos.size() && tempos[nextTempo].tick <= n.tick) {
      elapsed += Wide(tempos[nextTempo].tick - at) * tempo;
      at = tempos[nextTempo].tick;
      tempo = tempos[nextTempo++].microsPerQuarter;
    }
    const Wide micros = elapsed + Wide(n.tick - at) * tempo;
    strokes->push_back({roundedQuotient(micros * kSampleRate, Wide(division) * 1000000),
                        {n.message[0], n.message[1], n.message[2]}, n.track});
  }
  return true;
}

bool readMidi(const std::string& path, bool controls, std::vector<TimedMidi>* messages,
              std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  std::vector<std::uint8_t> bytes;
  char chunk[65536];
  // The last, partly filled chunk makes read() fail, yet its bytes count; gcount() brings them in.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    // Checked as the bytes arrive, so an input without an end is given up soon after the limit.
    if (bytes.size() > kLargestFile) {
      *error = "\"" + path + "\" is larger than 64 MB: no MIDI performance to render";
      return false;
    }
  }
  // Reaching the end also stops the loop, so only bad() tells a failed read from a finished one.
  if (in.bad()) {
    *error = "cannot read \"" + path + "\"";
    return false;
  }
  if (!parseMidi(bytes, controls, messages, error)) {
    *error = "\"" + path + "\" is " + *error;
    return false;
  }
  return true;
}

// Drops the message bytes. Its callers parse with controls off, so each message here strikes a
// voice and no track is -1.
std::vector<Stroke> strokesOf(const std::vector<TimedMidi>& messages) {
  std::vector<Stroke> strokes;
  for (const TimedMidi& m : messages) strokes.push_back({m.sample, m.track});
  return strokes;
}

}  // namespace

bool parseMidiStrokes(const std::vector<std::uint8_t>& bytes, std::vector<Stroke>* strokes,
                      std::string* error) {
  // Parsed into a local list, so *strokes keeps its old contents on failure.
  std::vector<TimedMidi> messages;
  if (!parseMidi(bytes, false, &messages, error)) return false;
  *strokes = strokesOf(messages);
  return true;
}

bool parseMidiMessages(const std::vector<std::uint8_t>& bytes, std::vector<TimedMidi>* messages,
                       std::string* error) {
  return parseMidi(bytes, true, messages, error);
}

bool readMidiMessages(const std::string& path, std::vector<TimedMidi>* messages,
                      std::string* error) {
  return readMidi(path, true, messages, error);
}

bool readMidiStrokes(const std::string& path, std::vector<Stroke>* strokes, std::string* error) {
  std::vector<TimedMidi> messages;
  if (!readMidi(path, false, &messages, error)) return false;
  *strokes = strokesOf(messages);
  return true;
}
