// The notes of a Standard MIDI file as strokes of the voices, each at the sample nearest its time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/BlockRenderer.h"

// Reads the file's notes that strike a voice (note-ons of 36, 38 and 42 with
// a velocity above 0, on any channel and in any track, as the live MIDI input
// takes them) and places each at the sample nearest its time in the file's
// tempo map (its tempo events in every track, 120 bpm until the first; or
// its SMPTE frames), counted from the render's first sample. In time order;
// notes at one time keep the file's order. False with *error set when the
// file cannot be read or is no Standard MIDI file.
bool readMidiStrokes(const std::string& path, std::vector<Stroke>* strokes, std::string* error);

// The same from the file's bytes.
bool parseMidiStrokes(const std::vector<std::uint8_t>& bytes, std::vector<Stroke>* strokes,
                      std::string* error);

// Every note-on, note-off and controller message of the file, each at the
// sample nearest its time as above (the voice a note strikes with it), for a
// MIDI map to follow as the live input does.
bool readMidiMessages(const std::string& path, std::vector<TimedMidi>* messages,
                      std::string* error);
bool parseMidiMessages(const std::vector<std::uint8_t>& bytes, std::vector<TimedMidi>* messages,
                       std::string* error);
