// Ardour 7, headless through its Lua session tool on the JACK back-end, as
// the JACK transport's master: the drum machine follows its starts, stops
// and relocations, each step's first sample where Ardour's bar|beat|tick put
// it, to the frame.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "output/LiveRenderer.h"
#include "output/TransportFollower.h"
#include "platform/audio/JackLoopingDevice.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/platform/audio/TransportSteps.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

using namespace transport_steps;

// Ardour's own state for one run: a home, a configuration that makes "JACK
// Transport" its transport master (the Lua tool offers no call to choose it),
// and where the session goes.
struct ArdourHome {
  ArdourHome() {
    char tmpl[] = "/tmp/vimbrel-ardour-XXXXXX";
    dir = mkdtemp(tmpl);
    std::system(("mkdir -p " + dir + "/config/ardour7 " + dir + "/home").c_str());
    std::ofstream(dir + "/config/ardour7/config")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n"
           "  <TransportMasters current=\"JACK Transport\">\n"
           "    <TransportMaster type=\"Engine\" name=\"JACK Transport\" removeable=\"0\"/>\n"
           "  </TransportMasters>\n</Ardour>\n";
  }
  ~ArdourHome() { std::system(("rm -rf " + dir).c_str()); }
  // The script's exit status as the shell gives it (128 + a signal's number).
  int run(double tempo) const {
    const std::string command = "HOME=" + dir + "/home XDG_CONFIG_HOME=" + dir +
                                "/config VIMBREL_SESSION=" + dir + "/session VIMBREL_TEMPO=" +
                                std::to_string(tempo) + " timeout 60 ardour7-lua " +
                                VIMBREL_ARDOUR_SCRIPT + " >" + dir + "/ardour.log 2>&1";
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
    ArdourHome ardour;
    const int status = ardour.run(tempo);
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
