// The audio output on SDL2 (which reaches PipeWire, PulseAudio, ALSA and JACK).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/RecoveringLoopingDevice.h"

// Samples the SDL device's thread reads from the buffer per callback (93 ms).
// The sound server keeps about one chunk buffered and asks for a quarter of
// one at a time, so its thread and SDL's wake about 50 times a second, not 172
// as with 1 024 samples. The count is the start of the chunk last read (see
// fill), so a change is heard no later than with the smaller chunk. A slot is
// rewritten at least one callback (93 ms) before the device reads it again.
constexpr std::uint32_t kSdlChunkSamples = 4096;

// Opens the default output for `samples` (count samples, looped), paused until
// start(); null with SDL's reason in *why when none opens. Each output brings
// SDL's audio up afresh and takes it down when closed, so an output opened
// after a sound server came back chooses its driver again.
std::unique_ptr<OutputStream> openSdlOutputStream(const std::atomic<std::int16_t>* samples,
                                                  std::uint32_t count, std::string* why);
