// The mix of the tracks, written once for one sample and for two side by side: a
// single-precision accumulator that each enabled track's sample enters at 2 x gain, the sum
// formed in double precision and rounded as it is stored back, the first track's product being
// the first sum.
#pragma once

template <typename T>
inline T mixFirst(T twoGain, T sample) {
  return twoGain * sample;
}

template <typename T>
inline T mixIn(T mix, T twoGain, T sample) {
  return mix + twoGain * sample;
}
