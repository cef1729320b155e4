// Link from the window and the keyboard: on and off, the peers shown, the tempo both ways, and the
// step clock moved to the session's grid.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "app/TransportCommands.h"
#include "engine/EngineState.h"
#include "engine/StepClock.h"
#include "output/Transport.h"
#include "tests/app/AppFixture.h"

namespace {
int updates() {
  int n = 0;
  for (const FakeCall& call : fake.calls) n += call.op == "PnUpdate";
  return n;
}
}  // namespace

class LinkTest : public RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    applyStartupDefaults();
    PnAddTransport(panelHandle, onPanelTransport, &panelHandle);
    addLinkStrip(panelHandle);
  }
  void TearDown() override {
    closeLink();
    playOutput();  // the next test starts playing, as the drum machine does
    RunningAppTest::TearDown();
  }

  // A fresh start with Link off, the output open and a session at 120 bpm
  // whose beat, when read, is beatAtRead.
  static void startOverWithSessionAt(double beatAtRead) {
    resetToStartupState();
    closeLink();
    openOutput();
    addLinkStrip(panelHandle);
    fake.link = {};
    fake.link.tempo = 120.0;
    fake.link.beatAtMicros = beatAtRead;
  }
};

TEST_F(LinkTest, ControlLAndTheButtonTurnItOnAndOff) {
  const struct {
    int character;
    std::uint32_t modifiers;
    bool toggles;
  } keys[] = {
      {'l', kPnControl, true},
      {'l', 0, false},
      {'k', kPnControl, false},
      {'l' + 0x100, kPnControl, true},
      {'l', kPnControl | kPnShift, true},
      {'l', kPnAlt, false},
  };
  bool on = false;
  for (const auto& key : keys) {
    fake.pressKey(key.character, 0, key.modifiers);
    on = on != key.toggles;
    EXPECT_EQ(linkOn(), on) << key.character << " " << key.modifiers;
    EXPECT_EQ(fake.link.enabled, on);
    EXPECT_EQ(layoutEditing, 0);
  }
  EXPECT_EQ(fake.link.made, 1) << "one session, joined and left";
  fake.clickLink();
  EXPECT_EQ(linkOn(), !on);
  fake.clickLink();
  EXPECT_EQ(linkOn(), on);
}

TEST_F(LinkTest, ThePeersAreShownWhileOn) {
  EXPECT_EQ(fake.linkShown, 0) << "the strip shows Link off at start";
  fake.pressKey('l', 0, kPnControl);
  EXPECT_EQ(fake.linkShown, 1);
  EXPECT_EQ(fake.linkPeersShown, 0u);
  for (const std::size_t peers : {2u, 1u, 12u, 0u}) {
    fake.link.peers = peers;
    followLink();
    EXPECT_EQ(fake.linkShown, 1);
    EXPECT_EQ(fake.linkPeersShown, peers);
  }
  fake.link.peers = 3;
  fake.pressKey('l', 0, kPnControl);
  EXPECT_EQ(fake.linkShown, 0);
  EXPECT_EQ(fake.linkPeersShown, 0u);
}

TEST_F(LinkTest, TheTempoGoesBothWays) {
  fake.pressKey('l', 0, kPnControl);
  ASSERT_EQ(fake.link.sent.size(), 1u);
  EXPECT_EQ(fake.link.sent[0], 125.0) << "the BPM field's tempo is offered on joining";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each pass either a peer changes the session's tempo or the user (or a Load) the field's.
  const struct {
    double peerSets;  // 0: no peer changes it
    float userSets;   // 0: the user leaves it
    float shown;      // the BPM field afterwards (NaN: stays NaN)
    double sent;      // the tempo the session was sent, 0 for none
  } passes[] = {
      // A peer's 90 comes as 666 667 microseconds a beat; its 123.7 as 485 044.
      {89.999955, 0, 90.0f, 0},   {0, 140.0f, 140.0f, 140.0}, {0, 0, 140.0f, 0},
      {123.700113, 0, 123.7f, 0}, {0, 300.0f, 300.0f, 300.0}, {0, 120.3f, 120.3f, 120.3f},
      {0, nan, 120.3f, 0},
  };
  for (const auto& pass : passes) {
    const std::size_t sentBefore = fake.link.sent.size();
    const int updatesBefore = updates();
    if (pass.peerSets != 0) fake.link.tempo = pass.peerSets;
    if (pass.userSets != 0 || std::isnan(pass.userSets)) Master.bpm = pass.userSets;
    followLink();
    if (std::isnan(pass.userSets)) followLink();  // not sent; the session's comes back
    EXPECT_EQ(Master.bpm, pass.shown) << pass.peerSets << " " << pass.userSets;
    EXPECT_EQ(fake.link.sent.size(), sentBefore + (pass.sent != 0 ? 1 : 0));
    if (pass.sent != 0) {
      EXPECT_EQ(fake.link.sent.back(), pass.sent);
    }
    const bool fieldTaken = pass.peerSets != 0 || std::isnan(pass.userSets);
    EXPECT_EQ(updates(), updatesBefore + (fieldTaken ? 1 : 0)) << "the field shows the session's";
  }
  // Off: the session's tempo no longer reaches the field, nor the field's the session.
  fake.pressKey('l', 0, kPnControl);
  const std::size_t sent = fake.link.sent.size();
  fake.link.tempo = 77.0;
  Master.bpm = 99.0f;
  followLink();
  EXPECT_EQ(Master.bpm, 99.0f);
  EXPECT_EQ(fake.link.sent.size(), sent);
}

// A session faster than the BPM field's 300 plays as it is: the field's record
// holds its tempo (the engine plays it, Save writes it), the strip's word says
// it, the field dims its end and reads the true tempo; back in the field's
// range, or Link off, all is as usual.
TEST_F(LinkTest, ATempoBeyondTheFieldIsPlayedAndSaidWhereTheUserLooks) {
  fake.pressKey('l', 0, kPnControl);
  const struct {
    double session;
    float field;
    float said;  // 0: nothing beside the peers
  } passes[] = {{400.0, 400.0f, 400.0f}, {999.0, 999.0f, 999.0f}, {300.0, 300.0f, 0.0f},
                {412.5, 412.5f, 412.5f}, {120.0, 120.0f, 0.0f}};
  for (const auto& pass : passes) {
    fake.link.tempo = pass.session;
    followLink();
    EXPECT_EQ(Master.bpm, pass.field) << pass.session;
    EXPECT_EQ(fake.linkTempoShown, pass.said) << pass.session;
    EXPECT_EQ(fake.beyond.count("masterBpm"), pass.said > 0 ? 1u : 0u) << pass.session;
  }
  fake.link.tempo = 400.0;
  followLink();
  EXPECT_EQ(fake.beyond["masterBpm"], "400 BPM, the Link session's tempo, beyond this field's 300");
  fake.pressKey('l', 0, kPnControl);
  EXPECT_EQ(fake.linkTempoShown, 0.0f);
  EXPECT_EQ(fake.beyond.count("masterBpm"), 0u);
}

TEST_F(LinkTest, TheClockMovesToTheSessionsStepAsHeard) {
  // One block played: block 0 is rendered and heard a turn of the ring later,
  // 200 ms after the position read. At 120 bpm a step is 125 ms.
  const struct {
    bool on;
    double beatAtRead;
    int step;  // the pattern's step after the block
    std::uint32_t toNextStep;
  } cases[] = {
      {false, 0.0, 0, 5292 - kBlockSamples},  // as always: the clock's own start
      {true, 0.0, 1, 1},     // heard at beat 0.4, step 1, which ends 50 ms on: at the block's end
      {true, 7.9, 1, 2206},  // beat 8.3: step 1 of the pattern's second turn, 100 ms to go
      {true, 2.2, 10, 1 + 2205 - 2205 / 2},  // beat 2.6: step 10 ends after 25 ms
      {true, -5.0, 13, 1},                   // beat -4.6 wraps to step 13 of the pattern before
  };
  for (const auto& c : cases) {
    startOverWithSessionAt(c.beatAtRead);
    fake.playedBytes = 0;
    if (c.on) fake.pressKey('l', 0, kPnControl);
    fake.link.tempo = 120.0;
    fake.playedBytes = kBlockBytes;
    pumpOutput();
    EXPECT_EQ(renderedBlocks, 1u);
    EXPECT_EQ(currentStep, c.step) << c.beatAtRead;
    EXPECT_EQ(samplesToNextStep, c.toNextStep) << c.beatAtRead;
    closeOutput();
  }
}

// A peer's start while the drum machine stands: the pattern waits in silence
// for the first bar line at or after the start, and its step 1 begins there;
// a start whose bar has passed when it is heard comes in at once, in its place
// from that bar. Block 0 is heard 200 ms (0.4 beats) after the read.
TEST_F(LinkTest, APeersStartBeginsThePatternOnItsBar) {
  const struct {
    double beatAtRead, startBeat;
    int step;  // the pattern's step after the block
    std::uint32_t toNextStep;
  } cases[] = {
      // Heard from beat 2.6; the bar at beat 4, 0.7 s on: the clock waits in
      // the step before the top for it.
      {2.2, 2.2, 31, 30870 - kBlockSamples + 1},
      {10.2, 9.0, 31, 30870 - kBlockSamples + 1},
      // The start's bar (beat 0, beat 4) has passed: at once, step 10 from it
      // (heard at beat 2.6), step 26 from beat 4 (heard at beat 10.6).
      {2.2, 0.0, 10, 1 + 2205 - 2205 / 2},
      {10.2, 4.0, 26, 1 + 2205 - 2205 / 2},
  };
  // Joined at the read's beat, then the start made; one block played.
  const auto startFrom = [](double beatAtRead, const std::function<void()>& start) {
    startOverWithSessionAt(beatAtRead);
    fake.link.micros = 20'000'000;
    fake.playedBytes = 0;
    fake.pressKey('l', 0, kPnControl);
    fake.link.tempo = 120.0;
    start();
    ASSERT_TRUE(outputPlaying());
    fake.playedBytes = kBlockBytes;
    pumpOutput();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beatAtRead);
    startFrom(c.beatAtRead, [&] {
      fake.runTransport(kPnStop);
      followLink();
      fake.link.playing = true;
      fake.link.playingAt = fake.link.micros + std::int64_t((c.startBeat - c.beatAtRead) * 500'000);
      followLink();
    });
    EXPECT_EQ(currentStep, c.step);
    EXPECT_EQ(samplesToNextStep, c.toNextStep);
    closeOutput();
  }
  // The drum machine's own Play from the top, with peers (the session's grid
  // stays): its step 1 on the next bar line, not at the grid's step.
  startFrom(2.2, [] {
    fake.runTransport(kPnPlayFromTop);
    followLink();
  });
  EXPECT_EQ(currentStep, 31);
  EXPECT_EQ(samplesToNextStep, 30870 - kBlockSamples + 1u);
  closeOutput();
}

// On the live path the render thread's cycle may come at any moment of the
// main loop's Play: between the sound coming back and the start being known,
// say. The drum machine's own Play (and Play from the top) with the session
// standing still waits in silence for the start's bar, whatever cycle comes
// between: not one sample sounds at the grid's step before it. The pattern
// has a stroke on every step, and a step of the grid begins in that cycle.
TEST_F(LinkTest, OnTheLivePathAPlayIsSilentUntilItsBarWhateverCycleComesBetween) {
  for (const int command : {kPnPlay, kPnPlayFromTop}) {
    SCOPED_TRACE(command == kPnPlay ? "play" : "play from the top");
    closeOutput();
    resetToStartupState();
    for (auto& step : globalEngine.sequence.steps) step[0] = 1;
    fake.offerLive = true;
    closeLink();
    openOutput();
    ASSERT_NE(fake.live, nullptr) << "the live path was not taken";
    addLinkStrip(panelHandle);
    fake.link = {};
    fake.link.beatAtMicros = 2.23;  // step 8.97 after the cycle below: step 9 begins 4 ms on
    fake.pressKey('l', 0, kPnControl);
    fake.link.tempo = 120.0;  // joining offered the drum machine's own
    fake.runTransport(kPnStop);
    followLink();
    fake.live->cycle(256);
    const std::uint64_t from = fake.live->stream;
    // The bar at beat 4, half a second a beat.
    const double bar = double(from) + (4.0 - fake.link.beatAtMicros) * 0.5 * 44100.0;
    bool between = false;
    fake.link.onNow = [&] {
      if (between) return;
      between = true;
      fake.live->cycle(256);
    };
    fake.runTransport(command);
    fake.link.onNow = nullptr;
    followLink();
    while (double(fake.live->stream) < bar + 4410) fake.live->cycle(256);
    // The server's stream began where the scheduler started it.
    const std::vector<float>& out = fake.live->out;
    const std::uint64_t origin = fake.live->stream - out.size();
    std::uint64_t first = fake.live->stream;
    for (std::size_t i = std::size_t(from - origin); i < out.size(); ++i)
      if (out[i] != 0.0f) {
        first = origin + i;
        break;
      }
    // Step 1 begins on the bar's first sample; the bass drum's sine starts from 0.
    EXPECT_TRUE(between) << "no cycle came while the Play was carried out";
    EXPECT_GE(double(first), std::ceil(bar)) << "a sound before the bar";
    EXPECT_LE(double(first), std::ceil(bar) + 8) << "no sound on the bar";
    fake.offerLive = false;
    closeOutput();
  }
}

TEST_F(LinkTest, TheDevicesLatencyIsCountedIn) {
  // A device that holds its count's sound back by L is heard as a session read
  // L later would place it: the clock lands where it would with the session's
  // beat moved on by L's beats, and nowhere else.
  const auto settle = [](double beatAtRead, double latencyMicros) {
    startOverWithSessionAt(beatAtRead);
    fake.deviceLatencyMicros = latencyMicros;
    fake.playedBytes = 0;
    fake.pressKey('l', 0, kPnControl);
    fake.link.tempo = 120.0;  // joining offered the drum machine's own
    fake.playedBytes = kBlockBytes;
    pumpOutput();
    const std::pair<int, std::uint32_t> setting{currentStep, samplesToNextStep};
    closeOutput();
    fake.deviceLatencyMicros = 0.0;
    return setting;
  };
  // 23 220 us: a 1 024-frame JACK period; 69 660 us: that and a two-period port.
  for (const double latency : {23'220.0, 69'660.0, 400'000.0}) {
    for (const double beat : {0.0, 2.2, 7.9, -5.0}) {
      const auto withLatency = settle(beat, latency);
      const auto moved = settle(beat + latency * 120.0 / 60e6, 0.0);
      EXPECT_EQ(withLatency, moved) << beat << " " << latency;
      EXPECT_NE(withLatency, settle(beat, 0.0)) << beat << " " << latency;
    }
  }
}

TEST_F(LinkTest, StartAndStopGoBothWays) {
  fake.link.micros = 7'000'000;
  // Joining a session that has not started does not stop the drum machine.
  fake.pressKey('l', 0, kPnControl);
  followLink();
  EXPECT_TRUE(outputPlaying());
  EXPECT_TRUE(fake.link.startStopSync);
  const struct {
    int command;        // the user's transport command, 0 for none
    int peerSets;       // a peer starts (1) or stops (0) the session, -1 for none;
                        // 2: starts and stops it again between two passes
    bool playing;       // the drum machine afterwards
    bool sessionPlays;  // the session afterwards
  } steps[] = {
      // Joined while the session stood still: a peer's start and stop stop it.
      {0, 2, false, false},
      {kPnPlay, -1, true, true},
      {kPnStop, -1, false, false},
      {kPnPlay, -1, true, true},
      {0, 0, false, false},
      {0, 1, true, true},
      {kPnPlayFromTop, -1, true, true},
      {0, 2, false, false},
      {kPnPlay, -1, true, true},
  };
  std::int64_t peerMoment = 8'000'000;
  for (const auto& step : steps) {
    fake.link.barRequested = 0;
    if (step.command != 0) fake.runTransport(step.command);
    if (step.peerSets >= 0) {
      fake.link.playing = step.peerSets == 1;
      fake.link.playingAt = peerMoment += 1000;
    }
    followLink();
    followLink();  // what the drum machine set comes back as the session's: no echo
    EXPECT_EQ(outputPlaying(), step.playing) << step.command << " " << step.peerSets;
    EXPECT_EQ(fake.transportShown, step.playing ? 1 : 0);
    EXPECT_EQ(fake.link.playing, step.sessionPlays);
    if (step.command == kPnPlay || step.command == kPnPlayFromTop) {
      EXPECT_EQ(fake.link.playingAt, 7'250'000) << "starts where the sound comes back";
    }
    EXPECT_EQ(fake.link.barRequested, step.command == kPnPlayFromTop ? 4.0 : 0.0);
  }
  // Off: the transport is the drum machine's alone again.
  fake.pressKey('l', 0, kPnControl);
  fake.runTransport(kPnStop);
  EXPECT_TRUE(fake.link.playing);
  fake.link.playing = false;
  fake.runTransport(kPnPlay);
  followLink();
  EXPECT_TRUE(outputPlaying());
}
