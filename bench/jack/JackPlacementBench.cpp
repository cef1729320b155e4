// jack_placement_bench: on a private jackd, how late the JACK device plays a block beyond the ring,
// and where its clock lies against its sound.
//
// Runs the real scheduler on the JACK device (its audio port connected to the
// playback ports, as a user has it) with a recorder on both ports, then:
//  - for every block rendered, the time from its rendering (the server's frame
//    clock at that pass) to its first sample leaving the drum machine's port,
//    less the ring's 200 ms: what the device and the pass add; and the
//    playback latency the server reports beyond the port;
//  - for every step, the frame of its first clock less the frame of its first
//    sample at the port: the shift by which the clock waits for the sound's
//    longer way to the speakers (the audio port's latency less the MIDI port's).
// Usage: jack_placement_bench [SECONDS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "platform/audio/JackLoopingDevice.h"
#include "platform/audio/MidiClockWriter.h"
#include "platform/panel/Panel.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/support/EngineReset.h"
#include "tests/support/StepStarts.h"

// The panel's oscilloscope and light are not part of this measurement.
void PnOscilloscopeStream(PnHandle, const char*, unsigned, const std::int16_t*) {}
void PnHighlight(PnHandle, const char*) {}

namespace {

struct Spread {
  double median, min, max;
  std::size_t count;
};

Spread spreadOf(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back(), v.size()};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  JackServer server;
  if (!server.ready()) {
    std::fprintf(stderr, "jackd did not answer\n");
    return 1;
  }
  unsetenv("VIMBREL_JACK_CONNECT");
  preferRingOutput(true);  // what this measures is the ring's way through the device
  Capture capture(seconds + 1.0);
  std::string why;
  if (!capture.open(&why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const double rate = capture.rate();
  if (capture.rate() != 44100) {
    std::fprintf(stderr, "the placement is measured at a 44 100 Hz server\n");
    return 1;
  }

  // The reference: the start-up state's blocks and step starts, rendered offline.
  const std::uint32_t blocks = std::uint32_t(seconds * 20) + 10;
  resetToStartupState();
  std::vector<std::int16_t> rendered(std::size_t(blocks) * kBlockSamples);
  for (std::uint32_t b = 0; b < blocks; ++b) renderNextBlock(rendered.data() + b * kBlockSamples);
  // Without the start-up step, which began before the stream: starts[j - 1] begins step j.
  std::vector<std::int64_t> starts = engineStepStarts(125.0f, blocks);
  starts.erase(starts.begin());
  resetToStartupState();

  openOutput();
  if (!capture.connect()) {
    std::fprintf(stderr, "could not connect the recorder\n");
    return 1;
  }
  std::vector<std::uint64_t> renderedAt;  // the server's frame when block r was rendered
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const std::uint32_t before = renderedBlocks;
    pumpOutput();
    const std::uint64_t now = capture.frameNow();
    for (std::uint32_t r = before; r != renderedBlocks; ++r) renderedAt.push_back(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::uint32_t audioLatency = capture.playbackLatency("Vimbrel 2:out");
  const std::uint32_t midiLatency = capture.playbackLatency("Vimbrel 2:clock");
  capture.close();
  closeOutput();

  // Where the engine's first sample left the port, from the first sound.
  const std::vector<float> audio = capture.audio();
  std::size_t sound = 0;
  while (sound < audio.size() && audio[sound] == 0.0f) ++sound;
  std::size_t renderedSound = 0;
  while (renderedSound < rendered.size() && rendered[renderedSound] == 0) ++renderedSound;
  if (sound == audio.size() || sound < renderedSound) {
    std::fprintf(stderr, "no sound was recorded\n");
    return 1;
  }
  const std::uint64_t origin = sound - renderedSound;
  std::size_t same = 0;
  while (origin + same < audio.size() && same < rendered.size() &&
         std::lround(audio[origin + same] * 32768.0f) == rendered[same])
    ++same;

  std::vector<double> beyondRing;
  for (std::size_t r = 0; r < renderedAt.size(); ++r) {
    const std::uint64_t leaves = capture.firstFrame() + origin + r * kBlockSamples;
    if (origin + (r + 1) * kBlockSamples > audio.size()) break;
    beyondRing.push_back((double(leaves) - double(renderedAt[r])) / rate * 1000.0 - 200.0);
  }
  // Clock n after Start is tick n mod 6 of step n / 6 from the top; step j
  // (from 1 on) begins at starts[j - 1].
  std::vector<double> clockShift;
  std::int64_t n = -1;
  for (const CapturedEvent& e : capture.events()) {
    if (e.bytes[0] == kMidiStart) n = 0;
    if (e.bytes[0] != kMidiClock || n < 0) continue;
    const std::int64_t tick = n++;
    const std::size_t j = std::size_t(tick / 6);
    if (tick % 6 != 0 || j == 0) continue;
    if (j > starts.size() || origin + std::uint64_t(starts[j - 1]) >= audio.size()) break;
    clockShift.push_back(double(e.frame) - double(std::int64_t(origin) + starts[j - 1]));
  }
  const Spread late = spreadOf(beyondRing);
  const Spread shift = spreadOf(clockShift);
  std::printf("port samples equal to the offline render: %zu of %zu recorded after the first\n",
              same, audio.size() - origin);
  std::printf(
      "rendering to leaving the port, beyond the ring's 200 ms: median %.2f ms, min %.2f, "
      "max %.2f over %zu blocks\n",
      late.median, late.min, late.max, late.count);
  std::printf(
      "then to the speakers, the playback latency the server reports: %u frames "
      "(%.2f ms); a period is %.2f ms\n",
      audioLatency, audioLatency / rate * 1000.0, 1024 / rate * 1000.0);
  std::printf(
      "a step's first clock less its first sample at the ports: median %.0f frames, min "
      "%.0f, max %.0f over %zu steps (audio latency %u less MIDI latency %u)\n",
      shift.median, shift.min, shift.max, shift.count, audioLatency, midiLatency);
  return 0;
}
