// The pattern as a Standard MIDI file: General MIDI drums, one note per lit step of each enabled
// track.
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/RenderSpan.h"

constexpr int kMidiTicksPerQuarter = 96;
constexpr int kMidiTicksPerStep = kMidiTicksPerQuarter / 4;  // four steps to the beat
// The longest quarter note a tempo event can hold (24 bits): about 3.58 bpm.
constexpr std::uint32_t kMidiSlowestTempo = 0xFFFFFF;
// A day at the panel's fastest tempo; beyond it the file would be a burden, not a pattern.
constexpr std::uint64_t kMidiMaxSteps = 24ull * 3600 * 20;

struct MidiTempo {
  std::uint32_t microsecondsPerQuarter;
  bool clamped;  // the tempo is slower than a MIDI file can hold, and was written as the slowest
};

// The tempo the step clock plays at `bpm`, as microseconds a quarter note
// rounded to the nearest: four steps of stepLength(bpm) whole samples, so that
// the notes keep time with the audio over any length. A tempo it cannot play
// as it stands (below 0.25 bpm, not a number, or so fast that a step would be
// shorter than a sample) is written as the tempo the audio then has: that of
// 1 bpm, or of one sample a step.
MidiTempo midiTempo(float bpm);

// The whole file for the steps of `span`: format 0, one track with the tempo,
// a 4/4 time signature, the notes on channel 10 (track 0 as note 36, 1 as 38,
// 2 as 42, 3 as 39), each one step long, and the end of the track where the
// last step ends. Steps are 24 ticks apart; the first begins at the tick
// nearest its sample. Reads Sequence.steps, Master.enable and Master.bpm.
std::string patternMidiFile(const RenderSpan& span, std::uint32_t microsecondsPerQuarter);

// Writes `bytes` as the whole file at `path` through the safe replace, so that
// a failure or an interrupt leaves no half-written file.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* error);
