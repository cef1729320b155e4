// The block render's fast forms, each of which can be switched off at run time: a test then holds
// every one against the plain sample step, and a benchmark measures what each earns.
#pragma once

#include <cstdint>

// Each names a case the block render treats in a faster form than the
// general one; off, that case takes the general form, with the same samples.
enum FastForm : unsigned {
  kRepeatingBassDrum,    // a bass drum whose state comes back after two samples repeats them
  kDrumPair,             // both drums in the two lanes of Double2
  kPairEnvelopeLanes,    // the pair's four envelopes stepped in one register
  kSilentBassDrumSign,   // a silent bass drum's sines by their signs alone
  kUncheckedFilterRuns,  // filter runs checked for a runaway at their end only
  kSilentSnare,          // a silent snare's filter and noise draws skipped
  kInaudibleNoise,       // an inaudible noise voice's samples and draws skipped
  kNoiseLanes,           // four noise draws side by side
  kMixLanes,             // the drums' mix two samples at a time
  kDelayRuns,            // the delay line in runs at one offset
  kConvertLanes,         // four samples converted to 16 bits at a time
  kFiltersBesideInputs,  // the pair's filters run in the same pass as their inputs' steps
  kSawtoothBassDrumSign, // a bass drum playing its sawtooth alone takes its sines' signs
  kNoiseBesideDrums,     // an audible noise voice worked out beside the bass drum's filter
  kFiltersWithoutFeedback,  // a lone drum's filter without resonance waits not for its output
  kZeroFilterSigns,      // a silent bass drum's filter holding only zeros, by the sign bits
  kFastFormCount
};

// The name a benchmark's command line gives each, in the order above.
const char* fastFormName(FastForm form);

// Which fast forms are on: all of them unless switched off. A setting of the
// render, not part of the engine's state: the reset leaves it alone.
struct FastForms {
  std::uint32_t off = 0;  // bit f set: form f is off

  bool on(FastForm form) const { return (off >> form & 1u) == 0; }
  void set(FastForm form, bool isOn) { off = isOn ? off & ~(1u << form) : off | (1u << form); }
};
