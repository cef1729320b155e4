// The per-sample heart of the drum machine: step clock, triggers, voices, mix and delay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngineState.h"

// The next output sample: advances the clock, fires the triggers of a step that
// begins, runs the enabled voices of tracks 0 to 2, mixes them at 2 x gain and
// passes the mix through the delay line. Nominally -1..1, not limited.
// Allocates nothing.
double renderSample(Engine& engine);

// The next `count` output samples, bit for bit what `count` calls of
// renderSample() would give, provided no parameter record changes meanwhile
// (the panel and the files write them between blocks only). Faster: each
// step's settings are worked out once, and each track runs on its own in the
// form its voice's quiet case allows.
void renderSamples(Engine& engine, double* out, std::uint32_t count);

// Both on the drum machine's engine, from the main thread.
double renderSample();
void renderSamples(double* out, std::uint32_t count);

// ---- Played by hand.

// The note of each track, General MIDI's drum map: the notes the MIDI export
// writes and the notes that strike the voices (track 3 sounds nothing, so its
// note strikes nothing).
constexpr int kTrackNotes[kTracks] = {36, 38, 42, 39};

// Fires a track's trigger (0..2) exactly as a lit step does when it begins:
// the next sample rendered is the stroke's first. A disabled track's voice
// takes the trigger and stands still, as with its steps.
void strikeTrack(Engine& engine, int track);

// The track a MIDI message strikes: a note-on of note 36, 38 or 42 with a
// velocity above 0, on any channel; -1 for every other message (a note-on of
// velocity 0 is a note-off, and note-offs strike nothing). The velocity does
// not change the stroke: the voices have none.
int struckTrack(const std::uint8_t* bytes, std::size_t size);
