// The five parameter records: what the user edits on the panel and saves in a .seq file.
#pragma once

constexpr int kSteps = 32;
constexpr int kTracks = 4;

// ---- Parameter records: edited by the panel, saved and loaded by .seq files.

struct SequenceParams {
  int steps[kSteps][kTracks];  // [step][track], non-zero fires the track when the step begins
  float blend[kSteps];         // per step: morphs both drums' pitch and cutoff from A (0) to B (1)
};

struct MasterParams {
  float bpm;            // four steps to the beat
  int enable[kTracks];  // zero stops the track's voice where it stands
  float volume;         // applied when the sample is converted to 16 bits
  float gain[kTracks];  // a voice enters the mix at 2 x gain: 0.5 is unity
};

struct DrumParams {
  float ampDecay;   // seconds for the amplitude to fall from 1 to 0
  float oscBlend;   // first waveform (0) to second (1)
  float freqDecay;  // seconds for the pitch envelope to fall from 1 to 0
  float pitch[2];   // A, B; morphed value x 127 is a note number
  float cutoff[2];  // A, B; morphed value x 1.16 is the filter coefficient
  float resonance;  // filter feedback is 4 x resonance, reduced as the cutoff rises
};

struct DelayParams {
  float delay;     // seconds; the line holds one second
  float feedback;  // gain of the delayed signal added back
};

// The five parameter records of one engine, wherever it keeps them.
struct ParamRecords {
  SequenceParams* sequence;
  MasterParams* master;
  DrumParams* bassDrum;
  DrumParams* snareDrum;
  DelayParams* delay;
};
