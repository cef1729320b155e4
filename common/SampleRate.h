// The one sample rate of the whole program: the engine, its delay line, the audio devices and the
// sound files.
#pragma once

#include <cstdint>

constexpr std::uint32_t kSampleRate = 44100;  // samples per second
