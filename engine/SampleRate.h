// The one sample rate of the engine and its delay line.
#pragma once

constexpr double kSampleRate = 44100.0;  // samples per second
