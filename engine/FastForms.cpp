// The fast forms' names.
#include "engine/FastForms.h"

const char* fastFormName(FastForm form) {
  static constexpr const char* kNames[kFastFormCount] = {"repeating-bass-drum",
                                                         "drum-pair",
                                                         "pair-envelope-lanes",
                                                         "silent-bass-pair-in-one-pass",
                                                         "silent-bass-drum-sign",
                                                         "filter-without-feedback",
                                                         "unchecked-filter-runs",
                                                         "silent-snare",
                                                         "silent-snare-in-mix",
                                                         "inaudible-noise",
                                                         "quiet-noise-beside",
                                                         "noise-lanes",
                                                         "mix-lanes",
                                                         "delay-runs",
                                                         "convert-lanes"};
  return form < kFastFormCount ? kNames[form] : "";
}
