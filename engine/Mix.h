// The mix of the tracks, written once for one sample and for two side by side: each enabled
// track's sample enters at 2 x gain, the sum formed in double precision and rounded to single
// precision after each track, the first track's product being the first sum.
#pragma once

#include "engine/Double2.h"

template <typename T>
inline T mixFirst(T twoGain, T sample) {
  return roundToSingle(twoGain * sample);
}

template <typename T>
inline T mixIn(T mix, T twoGain, T sample) {
  return roundToSingle(mix + twoGain * sample);
}
