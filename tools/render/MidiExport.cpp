// Builds the pattern's Standard MIDI file in memory and writes it whole.
#include "tools/render/MidiExport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/SafeReplace.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "engine/StepClock.h"

namespace {

// Kick, snare, closed hi-hat, hand clap: the notes that strike the voices when played back.
constexpr const int (&kDrumNotes)[kTracks] = kTrackNotes;
constexpr unsigned char kNoteOn = 0x99;                // on channel 10, General MIDI's drums
constexpr unsigned char kNoteOff = 0x89;
constexpr unsigned char kVelocity = 100;
constexpr unsigned char kReleaseVelocity = 64;  // "no release velocity" by convention

void putBigEndian(std::string* out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) *out += char((value >> shift) & 0xFF);
}

void putDeltaTime(std::string* out, std::uint64_t ticks) {
  unsigned char groups[10];
  int count = 0;
  do {
    groups[count++] = ticks & 0x7F;
    ticks >>= 7;
  } while (ticks != 0);
  while (count > 1) *out += char(groups[--count] | 0x80);
  *out += char(groups[0]);
}

bool noteSounds(int step, int track) {
  return Master.enable[track] != 0 && Sequence.steps[step][track] != 0;
}

}  // namespace

MidiTempo midiTempo(float bpm) {
  // Four steps of whole samples: 123.7 bpm plays at about 123.5.
  const double microseconds = double(stepLength(bpm)) * 4.0 * 1e6 / kSampleRate;
  const double rounded = std::round(microseconds);
  if (rounded > double(kMidiSlowestTempo)) return {kMidiSlowestTempo, true};
  return {std::uint32_t(rounded < 1.0 ? 1.0 : rounded), false};
}

std::string patternMidiFile(const RenderSpan& span, std::uint32_t microsecondsPerQuarter) {
  std::string track;
  putDeltaTime(&track, 0);
  track += "\xFF\x51\x03";
  putBigEndian(&track, microsecondsPerQuarter, 3);
  putDeltaTime(&track, 0);
  track += std::string("\xFF\x58\x04\x04\x02\x18\x08", 7);  // 4/4, a click a quarter

  // At each step's start the notes of the step before end, then its own begin.
  std::uint64_t lastTick = 0;
  // Steps are 24 ticks apart, as the clock's are a step apart; the first
  // begins at the tick nearest its sample, so that no note is off the audio
  // by more than half a tick.
  const std::uint64_t step = stepLength(Master.bpm);
  std::uint64_t tick = (2 * span.firstStepSample * kMidiTicksPerStep + step) / (2 * step);
  auto event = [&](unsigned char status, int note, unsigned char velocity) {
    putDeltaTime(&track, tick - lastTick);
    lastTick = tick;
    track += char(status);
    track += char(note);
    track += char(velocity);
  };
  for (std::uint64_t i = 0; i <= span.stepCount; ++i, tick += kMidiTicksPerStep) {
    if (i > 0) {
      const int previous = int((span.firstStep + i - 1) % kSteps);
      for (int t = 0; t < kTracks; ++t)
        if (noteSounds(previous, t)) event(kNoteOff, kDrumNotes[t], kReleaseVelocity);
    }
    if (i == span.stepCount) break;
    const int step = int((span.firstStep + i) % kSteps);
    for (int t = 0; t < kTracks; ++t)
      if (noteSounds(step, t)) event(kNoteOn, kDrumNotes[t], kVelocity);
  }
  putDeltaTime(&track, span.stepCount == 0 ? 0 : tick - lastTick);
  track += std::string("\xFF\x2F\x00", 3);

  std::string file = "MThd";
  putBigEndian(&file, 6, 4);
  putBigEndian(&file, 0, 2);  // format 0: one track holds everything
  putBigEndian(&file, 1, 2);
  putBigEndian(&file, kMidiTicksPerQuarter, 2);
  file += "MTrk";
  putBigEndian(&file, std::uint32_t(track.size()), 4);
  return file + track;
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  bool atRisk = false;
  const int failure = replaceFile(path, bytes.data(), bytes.size(), &atRisk);
  if (failure == 0) return true;
  *error = "cannot write \"" + path + "\": " + std::strerror(failure) +
           (atRisk ? " (it was written in place and may now be incomplete)" : "");
  return false;
}
