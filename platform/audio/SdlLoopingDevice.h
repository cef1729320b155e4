// The audio output on SDL2 (which reaches PipeWire, PulseAudio, ALSA and JACK).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/RecoveringLoopingDevice.h"

// Samples the SDL device's thread reads from the buffer per callback (23 ms):
// well under a 50 ms block, and large enough that a sound server's thread
// wakes only about 43 times a second.
constexpr std::uint32_t kSdlChunkSamples = 1024;

// Opens the default output for `samples` (count samples, looped), paused until
// start(); null with SDL's reason in *why when none opens. Each output brings
// SDL's audio up afresh and takes it down when closed, so an output opened
// after a sound server came back chooses its driver again.
std::unique_ptr<OutputStream> openSdlOutputStream(const std::atomic<std::int16_t>* samples,
                                                  std::uint32_t count, std::string* why);
