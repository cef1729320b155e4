// jack_live_bench: the drum machine's output stage playing for a while, as a whole process to time:
// on a private jackd (dummy driver) through the live path or through the ring, or through SDL.
//
// Starts its own server (a fresh name, ended by its id) for the JACK modes,
// runs the real scheduler's passes as the main loop does (the oscilloscope
// and the light are not drawn), with a client of its own counting the
// server's xruns, and prints them at the end. The busy state plays, with a
// note on the input every step's worth of frames for the live path.
// Usage: jack_live_bench live|ring|sdl|none SECONDS [PERIOD]
// (none: the server and the xrun counter alone, the floor the others stand on)
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/EngineState.h"
#include "output/OutputScheduler.h"
#include "platform/panel/Panel.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

void PnOscilloscopeStream(PnHandle, const char*, unsigned, const std::int16_t*) {}
void PnHighlight(PnHandle, const char*) {}

namespace {

std::atomic<int> xruns{0};

int countXrun(void*) {
  xruns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void play(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pumpOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(outputWaitMilliseconds()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: jack_live_bench live|ring|sdl|none SECONDS [PERIOD]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const double seconds = std::atof(argv[2]);
  const std::uint32_t period = argc > 3 ? std::uint32_t(std::atoi(argv[3])) : 1024;
  resetToStartupState();
  applyBusyState();
  if (mode == "sdl") {
    unsetenv("JACK_DEFAULT_SERVER");
    setenv("JACK_NO_START_SERVER", "1", 1);
    openOutput();
    play(seconds);
    closeOutput();
    std::printf("sdl: %.0f s played\n", seconds);
    return 0;
  }
  JackServer server(44100, "", period);
  if (!server.ready()) {
    std::fprintf(stderr, "jackd did not answer\n");
    return 1;
  }
  preferRingOutput(mode == "ring");
  const bool output = mode != "none";
  if (output) openOutput();
  jack_status_t status{};
  jack_client_t* watcher = jack_client_open("xrun watcher", JackNoStartServer, &status);
  if (watcher == nullptr) return 1;
  jack_set_xrun_callback(watcher, &countXrun, nullptr);
  jack_activate(watcher);
  if (output)
    play(seconds);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  jack_deactivate(watcher);
  jack_client_close(watcher);
  const char* path = !output ? "no" : outputIsLive() ? "live" : "ring";
  if (output) closeOutput();
  std::printf("%s path, %u-frame periods, %.0f s: %d xruns\n", path, period, seconds,
              xruns.load());
  return 0;
}
