// The shared white-noise source, track 2's decaying noise voice and silent track 3.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/EngineState.h"
#include "engine/FastForms.h"
#include "engine/Lanes.h"

constexpr double kNoiseScale = double(3.0518509e-05f);  // 1/32 767 in single precision
constexpr float kNoiseDecay = 0.999f;

constexpr std::uint32_t kNoiseMultiplier = 214013u;
constexpr std::uint32_t kNoiseIncrement = 2531011u;

// The value in -1 to 1 that a generator state stands for, written once for one
// state and for four side by side.
template <typename U>
inline auto noiseValue(U state) {
  const U r = (state >> 16) & U(0x7FFFu);
  using D = decltype(toDouble(r));
  return toDouble(r) * D(kNoiseScale) * D(2.0) - D(1.0);
}

// The next value of the one generator every voice shares. Never reseeded, so
// every run hears the same noise.
inline double whiteNoise(std::uint32_t& state) {
  state = state * kNoiseMultiplier + kNoiseIncrement;
  return noiseValue(state);
}

// `count` groups of `stride` whiteNoise() draws in a row, with the first draw
// of each group in out, leaving state as all the draws would: four groups side
// by side, each lane four groups ahead of itself (one by one with lanes false).
void whiteNoiseBlock(std::uint32_t& state, double* out, std::uint32_t count,
                     std::uint32_t stride = 1, bool lanes = true);

// The generator's draws first, first + stride, ... (counted from 1 after
// state), count of them, into out; state itself is not moved.
void whiteNoiseDraws(std::uint32_t state, std::uint32_t first, std::uint32_t stride, double* out,
                     std::uint32_t count, bool lanes = true);

// Moves the generator on by `draws` draws without working them out, as one
// step s -> A s + C modulo 2^32.
void skipWhiteNoise(std::uint32_t& state, std::uint32_t draws);

inline double whiteNoise() { return whiteNoise(noiseState); }

inline void triggerNoise(NoiseVoice& voice) {
  voice.amp = 1.0f;
  voice.decay = kNoiseDecay;
}

inline void triggerNoise() { triggerNoise(noiseVoice); }

// Enveloped noise through a two-sample difference, y[k] = x[k] - x[k-2], n
// being the voice's draw at this sample. A product or difference of two floats
// rounded once to single precision is the double one rounded, so it is formed so.
inline float decayedNoiseAmp(float amp, float decay) { return decay * amp; }

inline float renderNoise(NoiseVoice& voice, double n) {
  voice.amp = decayedNoiseAmp(voice.amp, voice.decay);
  const float x = float(n * double(voice.amp));
  const float y = x - voice.x2;
  voice.x2 = voice.x1;
  voice.x1 = x;
  return y;
}

// The noise voice's samples worked out beside a drum's run, whose filter's
// chain leaves the CPU time for them: renderNoise() at each of draws, into
// out. The run steps a copy of the voice, which no store to out can touch.
struct NoiseBeside {
  const double* draws;  // null: no noise beside the run
  float* out;
};

// renderNoise() at draws[from..to) into out[from..to).
inline void renderNoiseRun(NoiseVoice& voice, const NoiseBeside& noise, std::uint32_t from,
                           std::uint32_t to) {
  NoiseVoice v = voice;
  for (std::uint32_t i = from; i < to; ++i) noise.out[i] = renderNoise(v, noise.draws[i]);
  voice = v;
}

// Silent: the envelope has decayed to +0 and stays there (a finite decay that
// is not negative, as a trigger sets it), so every x is a zero.
inline bool noiseVoiceSilent(const NoiseVoice& voice) {
  return std::bit_cast<std::uint32_t>(voice.amp) == 0 && !std::signbit(voice.decay) &&
         std::isfinite(voice.decay);
}

// Inaudible at a gain: silent with its last two values zeros, or at a gain of
// 0 with bounded values, so that each sample adds a zero to the mix, which
// changes nothing but a mix of -0.
inline bool noiseVoiceInaudible(const NoiseVoice& voice, double twoGain) {
  if (noiseVoiceSilent(voice))
    return std::isfinite(twoGain) && voice.x1 == 0.0f && voice.x2 == 0.0f;
  return twoGain == 0.0 && std::fabs(voice.amp) <= 1.0f && std::fabs(voice.decay) <= 1.0f &&
         std::fabs(voice.x1) <= 1.0f && std::fabs(voice.x2) <= 1.0f;
}

// The noise voice's quiet cases: inaudible (above) runs its envelope and its
// last two values alone, unless the mix it joins is -0 somewhere.
enum class NoiseQuiet { kAudible, kInaudible };

inline NoiseQuiet noiseQuietCase(const NoiseVoice& voice, double twoGain, FastForms fast) {
  return fast.on(kInaudibleNoise) && noiseVoiceInaudible(voice, twoGain) ? NoiseQuiet::kInaudible
                                                                         : NoiseQuiet::kAudible;
}

inline float renderNoise(NoiseVoice& voice, std::uint32_t& noise) {
  return renderNoise(voice, whiteNoise(noise));
}

inline float renderNoise() { return renderNoise(noiseVoice, noiseState); }

// Track 3 makes no sound. Its trigger keeps the state record that a voice for
// it would start from; nothing reads it.
inline void triggerSilent(SilentVoice& voice) {
  voice.values[2] = 1.0f;
  voice.values[3] = 0.075f;
  voice.values[4] = 0.999975f;
  voice.values[5] = 0.999f;
}

inline void triggerSilent() { triggerSilent(silentVoice); }
