// The fast forms' names.
#include "engine/FastForms.h"

// Looks a form's name up by its enumerator value, so the strings must stay in the enum's order:
// kSilentSnare is 5 and takes the sixth. One string too many fails to compile, but a missing one
// leaves a null pointer at the end of the table.
const char* fastFormName(FastForm form) {
  static constexpr const char* kNames[kFastFormCount] = {"repeating-bass-drum",
                                                         "drum-pair",
                                                         "pair-envelope-lanes",
                                                         "silent-bass-drum-sign",
                                                         "unchecked-filter-runs",
                                                         "silent-snare",
                                                         "inaudible-noise",
                                                         "noise-lanes",
                                                         "mix-lanes",
                                                         "delay-runs",
                                                         "convert-lanes",
                                                         "filters-beside-inputs",
                                                         "sawtooth-bass-drum-sign",
                                                         "noise-beside-drums",
                                                         "filters-without-feedback",
                                                         "zero-filter-signs"};
  // The enum's underlying type is unsigned, so this one comparison bounds the index: 15 is the
  // last form, and kFastFormCount itself, 16, gets the empty string rather than a read past the
  // table.
  return form < kFastFormCount ? kNames[form] : "";
}
