// live_midi_cycles: the render thread's part of the live path for a while of audio, as fast as it
// goes, as a whole process to time: the busy state in 256-frame cycles, with a controller's
// traffic on the input or without.
//
// Usage: live_midi_cycles none|cc|map SECONDS
//   none: no MIDI at all;
//   cc:   a 7-bit controller every 64 frames, a 14-bit pair every 128 and an
//         NRPN every 256, by a map that binds none of them (each decided, none
//         moves);
//   map:  the same by a map that binds them all (each moves its value).
// The main loop's side (taking the reports, publishing the records) runs
// between the cycles, on the same thread.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "midi/MidiControl.h"
#include "output/LiveRenderer.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: live_midi_cycles none|cc|map SECONDS\n");
    return 2;
  }
  const std::string mode = argv[1];
  const auto frames = std::uint64_t(std::atof(argv[2]) * 44100);
  std::unique_ptr<Engine> window = startupEngine();
  applyBusyState(*window);
  MidiControl control(*window);
  std::string error;
  const char* map = mode == "map" ? "vimbrel-midi-map 1\nmasterVolume cc 7 1\nbdPitchA cc14 2 1\n"
                                    "feedback nrpn 300 1\n"
                                  : "vimbrel-midi-map 1\nplay cc 119 16\n";
  if (!control.loadText(map, &error)) return 1;
  LiveRenderer renderer(*window, true);
  if (mode != "none") renderer.setMidi(&control.link());
  constexpr std::uint32_t kCycle = 256;
  std::vector<float> out(kCycle);
  std::vector<MidiInEvent> midi;
  std::uint64_t moved = 0;
  double sum = 0;
  for (std::uint64_t at = 0; at < frames; at += kCycle) {
    midi.clear();
    if (mode != "none")
      for (std::uint64_t f = at; f < at + kCycle; f += 64) {
        const auto v = std::uint8_t(f / 64 % 254 < 127 ? f / 64 % 254 : 253 - f / 64 % 254);
        midi.push_back({f, {0xB0, 7, v}, 3});
        if (f % 128 == 0) {
          midi.push_back({f, {0xB0, 2, v}, 3});
          midi.push_back({f, {0xB0, 34, std::uint8_t(f % 128)}, 3});
        }
        if (f % 256 == 0) {
          midi.push_back({f, {0xB0, 99, 2}, 3});
          midi.push_back({f, {0xB0, 98, 44}, 3});
          midi.push_back({f, {0xB0, 6, v}, 3});
        }
      }
    LiveCycle cycle;
    cycle.firstSample = at;
    renderer.cycleStarts(cycle);
    renderer.takeMidi(midi.data(), std::uint32_t(midi.size()));
    renderer.render(out.data(), kCycle);
    for (float s : out) sum += double(s);
    std::int16_t scope[4096];
    while (renderer.takeScope(scope, 4096) > 0) {
    }
    MidiClockEvent clock[64];
    while (renderer.clockEvents(clock, 64) > 0) {
    }
    for (MidiReport r; control.poll(&r);) moved += r.kind == MidiReport::Kind::Moved;
    renderer.publish(*window);
  }
  std::printf("%s: %.0f s of audio, %llu moves, checksum %.6f\n", mode.c_str(), double(frames) / 44100,
              static_cast<unsigned long long>(moved), sum);
  return 0;
}
