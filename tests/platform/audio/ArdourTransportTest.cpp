// Ardour 7, headless through its Lua session tool on the JACK back-end, as
// the JACK transport's master: the drum machine follows its starts, stops
// and relocations, each step's first sample where Ardour's bar|beat|tick put
// it, to the frame.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineState.h"
#include "output/LiveRenderer.h"
#include "output/MidiClockSource.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "output/TransportFollower.h"
#include "platform/audio/JackLoopingDevice.h"
#include "platform/audio/MidiClockWriter.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/platform/audio/TransportSteps.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

using namespace transport_steps;

// Ardour's own state for one run: a home, its configuration file with the
// settings given (the Lua tool offers no call for some of them), and where
// the session goes.
struct ArdourHome {
  explicit ArdourHome(const std::string& settings) {
    char tmpl[] = "/tmp/vimbrel-ardour-XXXXXX";
    dir = mkdtemp(tmpl);
    std::system(("mkdir -p " + dir + "/config/ardour7 " + dir + "/home").c_str());
    std::ofstream(dir + "/config/ardour7/config")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n" << settings << "</Ardour>\n";
  }
  ~ArdourHome() { std::system(("rm -rf " + dir).c_str()); }
  // The script's exit status as the shell gives it (128 + a signal's number).
  int run(const std::string& script, double tempo, const std::string& more = "") const {
    const std::string command = "HOME=" + dir + "/home XDG_CONFIG_HOME=" + dir +
                                "/config VIMBREL_SCRIPTS=" + VIMBREL_ARDOUR_SCRIPTS + " VIMBREL_SESSION=" + dir + "/session VIMBREL_TEMPO=" +
                                std::to_string(tempo) + " " + more + " timeout 60 ardour7-lua " +
                                VIMBREL_ARDOUR_SCRIPTS + script + " >" + dir + "/ardour.log 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string log() const {
    std::ifstream in(dir + "/ardour.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
};

}  // namespace

TEST(ArdourTransport, FollowedEachStepToTheFrame) {
  if (std::system("command -v ardour7-lua >/dev/null") != 0)
    FAIL() << "ardour7-lua is not installed (Debian's ardour)";
  const double tempo = 133.0;
  // Ardour keeps its tempo in its own units: 133 comes back as 132.9999998.
  std::unique_ptr<Engine> engine = startupEngine();
  applyBusyState(*engine);
  // Ardour 7.3 now and then ends its own process with a heap error at exit:
  // such a run (status 134 or 139) is made again, on a fresh server.
  for (int attempt = 1;; ++attempt) {
    JackServer server{44100, "", 1024};
    ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
    setenv("VIMBREL_JACK_CONNECT", "0", 1);
    Capture capture(30.0);
    LiveRenderer renderer(*engine, false);
    TransportFollower follower;
    follower.setOwnTempo(engine->master.bpm);
    renderer.setTimeline(&follower);
    std::string why;
    ASSERT_TRUE(capture.open(&why)) << why;
    std::unique_ptr<LiveOutput> output = openJackLiveOutput(&renderer, &why);
    ASSERT_TRUE(output) << why;
    output->startAt(0);
    ASSERT_TRUE(capture.connect());
    Drain drain(&renderer);
    // "JACK Transport" as Ardour's transport master, so that its own
    // requests go through the JACK transport.
    ArdourHome ardour(
        "  <TransportMasters current=\"JACK Transport\">\n"
        "    <TransportMaster type=\"Engine\" name=\"JACK Transport\" removeable=\"0\"/>\n"
        "  </TransportMasters>\n");
    const int status = ardour.run("ardour_transport.lua", tempo);
    capture.close();
    output.reset();
    const std::string log = ardour.log();
    const bool finished = log.find("\nrolled") != std::string::npos;
    if (!finished && (status == 134 || status == 139) && attempt < 4) {
      std::printf("Ardour ended with status %d before its script did; again\n", status);
      continue;
    }
    ASSERT_TRUE(finished) << "Ardour's script, status " << status << ":\n" << log;

    std::size_t masterPeriods = 0;
    for (const CapturedPeriod& p : capture.periods())
      if (p.state == JackTransportRolling && (p.position.valid & JackPositionBBT) &&
          std::fabs(p.position.beats_per_minute - tempo) < 1e-3)
        ++masterPeriods;
    EXPECT_GT(masterPeriods, 100u) << "Ardour as the timebase master, at its tempo";
    // Two starts and a relocation while rolling; Ardour's bar|beat|tick also
    // stands still for a few cycles after each start, which the line takes as
    // another jump.
    expectStepsWhereTheTransportPutsThem(capture, 44100.0 * 15.0 / engine->master.bpm, 3);
    break;
  }
}

namespace {

// The first clock of every beat in a recording of MIDI clock, counting the
// song's clocks from Start, or from a Song Position before Continue.
std::vector<double> beatClocks(const std::vector<CapturedEvent>& events) {
  std::vector<double> beats;
  bool running = false;
  long tick = 0;
  for (const CapturedEvent& e : events) {
    switch (e.bytes[0]) {
      case kMidiStart: running = true; tick = 0; break;
      case kMidiSongPosition: tick = long(e.bytes[1] | (e.bytes[2] << 7)) * 6; break;
      case kMidiContinue: running = true; break;
      case kMidiStop: running = false; break;
      case kMidiClock:
        if (running && tick % 24 == 0) beats.push_back(double(e.frame));
        tick += running;
        break;
      default: break;
    }
  }
  return beats;
}

MidiClockSource clockSource;

}  // namespace

TEST(ArdourTransport, ItsMidiClockPutsEachBeatWithinAMillisecond) {
  if (std::system("command -v ardour7-lua jack_disconnect >/dev/null") != 0)
    FAIL() << "ardour7-lua or jack_disconnect is not installed (Debian's ardour, jackd2)";
  const double tempo = 123.0;
  constexpr double kFramesPerMs = 44.1;
  for (int attempt = 1;; ++attempt) {
    JackServer server{44100, "", 1024};
    ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
    setenv("VIMBREL_JACK_CONNECT", "0", 1);
    Capture capture(20.0);
    std::string why;
    ASSERT_TRUE(capture.open(&why)) << why;
    openBeatsOnTheLiveOutput();
    ASSERT_TRUE(outputIsLive());
    ASSERT_TRUE(capture.connect());
    // The recorder's MIDI input hears Ardour's clock instead of the drum machine's.
    ASSERT_EQ(std::system(("jack_disconnect '" + std::string(kJackClientName) + ":" +
                           kJackMidiPort + "' vimbrel-capture:midi_in").c_str()),
              0);
    clockSource.restart(100.0);
    setLiveTimeline(&clockSource);

    ArdourHome ardour("  <Config>\n    <Option name=\"send-midi-clock\" value=\"1\"/>\n  </Config>\n");
    std::atomic<int> status{-1};
    std::thread run([&] {
      status = ardour.run("ardour_clock.lua", tempo,
                          "VIMBREL_CLOCK_TO='" + std::string(kJackClientName) + ":" +
                              kJackMidiInPort + "' VIMBREL_RECORDER=vimbrel-capture:midi_in");
    });
    while (status.load() < 0) {
      pumpOutput();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.join();
    const std::vector<float> audio = capture.audio();
    const std::vector<CapturedEvent> events = capture.events();
    const int xruns = capture.xruns();
    capture.close();
    setLiveTimeline(nullptr);
    closeOutput();
    const std::string log = ardour.log();
    const bool finished = log.find("\nrolled") != std::string::npos;
    if (attempt < 4 && ((!finished && (status == 134 || status == 139)) || xruns > 0)) {
      std::printf("Ardour ended with status %d, %d xruns; again\n", status.load(), xruns);
      continue;
    }
    ASSERT_TRUE(finished) << "Ardour's script, status " << status << ":\n" << log;

    const std::vector<double> beats = beatClocks(events);
    std::vector<double> strokes;
    for (std::uint64_t i : onsets(audio)) strokes.push_back(double(i));
    ASSERT_GE(beats.size(), 10u) << "Ardour's clock, recorded";
    ASSERT_EQ(strokes.size(), beats.size()) << "a stroke for each beat Ardour played, none else";
    // The bass drum's first samples are quieter than the onset's threshold
    // for a few samples.
    constexpr double kAttack = 0.25 * kFramesPerMs;
    double worst = 0.0;
    for (std::size_t i = 0; i < beats.size(); ++i) {
      EXPECT_NEAR(strokes[i], beats[i], kFramesPerMs + kAttack) << "beat " << i;
      worst = std::max(worst, std::fabs(strokes[i] - beats[i]) / kFramesPerMs);
    }
    std::printf("[ figure ] worst stroke %.3f ms from Ardour's beat clock over %zu beats\n", worst,
                beats.size());
    break;
  }
}
