// Played by hand on a real server: notes sent by a client of our own at exact frames into the
// drum machine's MIDI input strike the voices at those very frames of its port, at every period,
// and the render tool given the same notes renders what the port played, sample for sample; with
// a MIDI map, a controller's moves land at their frames too, and the render tool given the map
// renders them to the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "engine/EngineState.h"
#include "midi/MidiControl.h"
#include "output/BlockRenderer.h"
#include "output/LiveRenderer.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "platform/audio/JackLoopingDevice.h"
#include "seqfile/SequenceFile.h"
#include "tests/common/ScratchFolder.h"
#include "tests/output/scheduler/FakeOscilloscope.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/support/CallWatch.h"
#include "tests/support/EngineReset.h"
#include "tests/support/MidiFileBuilder.h"

namespace {

// A transport press the controller made, as the window's strip carries it
// out: only its state when the render thread did it already.
void press(const MidiReport& report) {
  const auto command = [&] {
    if (report.target.kind == MidiTarget::Kind::Stop) return stopOutput();
    if (report.target.kind == MidiTarget::Kind::Play) return playOutput();
    if (report.target.kind == MidiTarget::Kind::PlayFromTop) return playOutputFromTop();
  };
  if (!report.done) return command();
  const TransportDoneAlready done(report.stamp);
  command();
}

// The main loop's passes: the controller's reports taken (their moves into the
// window's engine, its presses, as the window's glue does), then the output's pass.
void passes(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    for (MidiReport report; midiControl().poll(&report);)
      if (report.kind == MidiReport::Kind::Transport) press(report);
    pumpOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::int16_t> readRaw(const std::string& path) {
  std::vector<std::int16_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  std::int16_t chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 2, 4096, f)) > 0;) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return out;
}

}  // namespace

// One run at a period: *measured false when the server had an xrun (some client,
// ours or the recorder, missed a cycle, which a loaded machine without
// real-time scheduling may do), and the run proves nothing.
// With a map, controllers drive the master volume (7-bit), the bass drum's
// pitch (a 14-bit pair) and the delay's feedback (an NRPN) between the notes,
// each swept from one end to the other first, so that it catches its value;
// and pads stop the sound and play it from the top while the voices ring.
constexpr const char* kMap =
    "vimbrel-midi-map 1\nmasterVolume cc 7 1\nbdPitchA cc14 2 1\nfeedback nrpn 300 2\n"
    "stop note 100 3\ntop note 101 3\n";

void playedByHand(std::uint32_t period, bool withMap, bool* measured) {
  *measured = true;
  {
    JackServer server(44100, "", period);
    ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
    setenv("VIMBREL_JACK_CONNECT", "0", 1);
    Capture capture(5.0);
    std::string why;
    ASSERT_TRUE(capture.open(&why)) << why;
    ASSERT_EQ(capture.rate(), 44100u) << "the dummy driver runs at the rate asked";
    NoteSender sender;
    ASSERT_TRUE(sender.open(&why)) << why;

    // Every voice sounding, no step lit: what sounds is what was played.
    ScratchFolder folder;
    resetToStartupState();
    applyBusyState();
    for (auto& step : Sequence.steps)
      for (int& cell : step) cell = 0;
    ASSERT_TRUE(saveSequence(folder.file("state.seq")).saved);
    // The state as the file gives it back, as the render tool will have it.
    resetToStartupState();
    ASSERT_TRUE(loadSequence(folder.file("state.seq")).sound);
    std::string error;
    ASSERT_TRUE(midiControl().loadText(withMap ? kMap : "vimbrel-midi-map 1\n", &error)) << error;
    writeText(folder.file("map.midimap"), kMap);

    stopOutput();
    openOutput();
    ASSERT_TRUE(capture.connect());
    ASSERT_TRUE(sender.connect());
    playOutput();
    passes(0.3);

    // Notes 36, 38 and 42 at frames anywhere in their periods, each with its
    // note-off; and notes that strike nothing (a velocity of 0, note 60).
    std::vector<SentNote> notes;
    std::vector<std::uint64_t> struck;
    const std::uint64_t base = sender.frameNow() + 4410;
    const std::uint8_t played[3] = {36, 38, 42};
    for (std::uint64_t k = 0; k < 24; ++k) {
      const std::uint64_t at = base + k * 3989 + (k * 613) % period;
      notes.push_back({at, {std::uint8_t(0x90 | k % 16), played[k % 3], std::uint8_t(1 + k * 5)}});
      struck.push_back(at);
      notes.push_back({at + 700, {0x80, played[k % 3], 0}});
      notes.push_back({at + 1500, {0x99, played[(k + 1) % 3], 0}});
      notes.push_back({at + 1700, {0x99, 60, 100}});
    }
    std::vector<std::uint64_t> moved;
    if (withMap) {
      const std::uint64_t sweepAt = base - 2000;
      for (const std::uint8_t v : {0, 127}) {
        notes.push_back({sweepAt + v, {0xB0, 7, v}});
        notes.push_back({sweepAt + v, {0xB0, 2, v}});
        notes.push_back({sweepAt + v, {0xB1, 99, 2}});
        notes.push_back({sweepAt + v, {0xB1, 98, 44}});
        notes.push_back({sweepAt + v, {0xB1, 6, v}});
      }
      for (std::uint64_t k = 0; k < 24; ++k) {
        const std::uint64_t at = base + k * 3989 + 1000 + (k * 211) % period;
        const auto v = std::uint8_t(127 - k * 5);
        if (k % 3 == 0) notes.push_back({at, {0xB0, 7, v}});
        if (k % 3 == 1) {
          notes.push_back({at, {0xB0, 2, v}});
          notes.push_back({at, {0xB0, 34, std::uint8_t(k)}});
        }
        if (k % 3 == 2) {
          notes.push_back({at, {0xB1, 6, v}});
          notes.push_back({at + 1, {0xB1, 38, std::uint8_t(k)}});
        }
        moved.push_back(at);
      }
      // Stop, Play from the top, Stop: between the notes, while they ring.
      for (const auto& [k, note] : {std::pair{6, 100}, {10, 101}, {16, 100}})
        notes.push_back({base + std::uint64_t(k) * 3989 + 3300, {0x92, std::uint8_t(note), 100}});
      std::stable_sort(notes.begin(), notes.end(),
                       [](const SentNote& a, const SentNote& b) { return a.frame < b.frame; });
    }
    sender.send(notes);
    passes(3.2);
    const std::uint32_t portLatency = capture.playbackLatency("system:playback_1");
    capture.close();
    std::vector<MidiInEvent> input;
    for (MidiInEvent e; takeMidiInput(&e);) input.push_back(e);
    closeOutput();
    sender.close();
    if (capture.xruns() > 0) {
      std::printf("[ note ] %u-frame periods: %d xruns, run again\n", period, capture.xruns());
      *measured = false;
      return;
    }
    EXPECT_EQ(sender.sent(), notes.size()) << "the server stopped the sender";
    EXPECT_EQ(sender.late(), 0);

    // The drum machine's input stamped every message at the stream sample its frame plays.
    ASSERT_EQ(input.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(input[i].bytes[0], notes[i].bytes[0]) << i;
      EXPECT_EQ(input[i].sample - input[0].sample, notes[i].frame - notes[0].frame) << i;
    }

    // The engine's first sample left the port with Start; each note's frame,
    // as a sample of the engine, from there.
    const std::vector<CapturedEvent> clock = capture.events();
    ASSERT_FALSE(clock.empty());
    ASSERT_EQ(clock[0].bytes[0], 0xFA);
    const std::uint64_t origin = capture.firstFrame() + clock[0].frame;  // a server frame
    std::vector<Event> track;
    std::uint64_t last = 0;
    if (withMap) {
      // Everything that was sent, as a recording of the port would hold it.
      for (const SentNote& n : notes) {
        ASSERT_GT(n.frame, origin);
        track.push_back({std::uint32_t(n.frame - origin - last),
                         {n.bytes[0], n.bytes[1], n.bytes[2]}});
        last = n.frame - origin;
      }
    }
    for (const std::uint64_t at : withMap ? std::vector<std::uint64_t>{} : struck) {
      ASSERT_GT(at, origin);
      track.push_back({std::uint32_t(at - origin - last), {0x99, played[track.size() % 3], 100}});
      last = at - origin;
    }
    const Bytes file = smf(0, 22050, {::track(track)});  // at 120 bpm a tick is a sample
    writeText(folder.file("performance.mid"), std::string(file.begin(), file.end()));

    const std::vector<float> audio = capture.audio();
    const std::uint64_t blocks = (audio.size() - clock[0].frame) / kBlockSamples;
    const std::string command = std::string("'") + VIMBREL_RENDER_PATH + "' '" +
                                folder.file("state.seq") + "' --midi-in '" +
                                folder.file("performance.mid") + "'" +
                                (withMap ? " --midi-map '" + folder.file("map.midimap") + "'" : "") +
                                " --blocks " +
                                std::to_string(blocks) + " --output - >'" + folder.file("render.raw") +
                                "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::int16_t> rendered = readRaw(folder.file("render.raw"));
    ASSERT_EQ(rendered.size(), blocks * kBlockSamples);
    std::size_t same = 0;
    while (same < rendered.size() &&
           std::int16_t(std::lround(audio[clock[0].frame + same] * 32768.0f)) == rendered[same])
      ++same;
    EXPECT_EQ(same, rendered.size()) << "the port differs from the render of the same notes";
    if (withMap) {
      // The moves were heard: the same performance without the map parts from it.
      const std::string plain = std::string("'") + VIMBREL_RENDER_PATH + "' '" +
                                folder.file("state.seq") + "' --midi-in '" +
                                folder.file("performance.mid") + "' --blocks " +
                                std::to_string(blocks) + " --output - >'" +
                                folder.file("plain.raw") + "'";
      ASSERT_EQ(std::system(plain.c_str()), 0) << plain;
      const std::vector<std::int16_t> unmoved = readRaw(folder.file("plain.raw"));
      std::size_t alike = 0;
      while (alike < unmoved.size() && unmoved[alike] == rendered[alike]) ++alike;
      EXPECT_LT(alike, unmoved.size()) << "the controllers' moves changed nothing";
      EXPECT_EQ(globalEngine.master.volume, float(double(127 - 21 * 5) / 127.0))
          << "the window's engine took the last volume move";
      EXPECT_FALSE(outputPlaying()) << "the window's transport followed the last Stop";
    }
    for (std::uint64_t f = clock[0].frame; f < struck[0] - capture.firstFrame(); ++f)
      ASSERT_EQ(audio[f], 0.0f) << "sound before the first note, at " << f;
    if (same == rendered.size())
      std::printf("[ figure ] %u-frame periods: %zu notes, %zu controller moves and %d transport "
                  "presses, each at its own frame of the port (0 frames late); heard after the "
                  "playback ports' latency of %u frames\n",
                  period, struck.size(), moved.size(), withMap ? 3 : 0, portLatency);
  }
}

void playedAtEveryPeriod(bool withMap) {
  for (const std::uint32_t period : {64u, 256u, 1024u}) {
    SCOPED_TRACE(testing::Message() << period << "-frame periods");
    int attempts = 0;
    for (bool measured = false; !measured && attempts < 4; ++attempts) {
      playedByHand(period, withMap, &measured);
      if (testing::Test::HasFatalFailure()) return;
      if (measured) break;
    }
    if (attempts == 4)
      std::printf("[ note ] %u-frame periods: xruns in every run, not measured\n", period);
  }
}

TEST(JackLive, NotesStrikeAtTheirFramesAndTheRenderToolRendersThePerformance) {
  playedAtEveryPeriod(false);
}

TEST(JackLive, ControllerMovesLandAtTheirFramesAndTheRenderToolWithTheMapRendersThem) {
  playedAtEveryPeriod(true);
  std::string error;
  midiControl().loadText("vimbrel-midi-map 1\n", &error);
}

namespace {
// The live renderer, with the server's thread watched from its first cycle
// on: every call the device's callback makes from then, cycle after cycle.
class WatchedSource final : public LiveSource {
 public:
  explicit WatchedSource(LiveRenderer* renderer) : renderer_(renderer) {}
  void cycleStarts(const LiveCycle& cycle) override {
    watching = true;
    ++cycles;
    renderer_->cycleStarts(cycle);
  }
  void takeMidi(const MidiInEvent* events, std::uint32_t count) override {
    notes += count;
    renderer_->takeMidi(events, count);
  }
  void render(float* out, std::uint32_t count) override { renderer_->render(out, count); }
  std::uint32_t clockEvents(MidiClockEvent* out, std::uint32_t capacity) override {
    return renderer_->clockEvents(out, capacity);
  }
  std::atomic<int> cycles{0}, notes{0};

 private:
  LiveRenderer* renderer_;
};
}  // namespace

// The process callback on the server's own thread allocates nothing, takes
// no lock and opens nothing while it plays, takes notes, a MIDI map's
// controllers and the window's changes, and stops and plays.
TEST(JackLive, TheProcessCallbackAllocatesNothingLocksNothingOpensNothing) {
  JackServer server(44100, "", 256);
  ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
  setenv("VIMBREL_JACK_CONNECT", "0", 1);
  std::unique_ptr<Engine> window = startupEngine();
  applyBusyState(*window);
  LiveRenderer renderer(*window, true);
  // A map, so that the controllers below are decided on the server's thread.
  MidiControl control(*window);
  std::string why;
  ASSERT_TRUE(control.loadText(kMap, &why)) << why;
  renderer.setMidi(&control.link());
  WatchedSource source(&renderer);
  NoteSender sender;
  ASSERT_TRUE(sender.open(&why)) << why;
  allocations = locks = opens = 0;
  std::unique_ptr<LiveOutput> output = openJackLiveOutput(&source, &why);
  ASSERT_NE(output, nullptr) << why;
  output->startAt(0);
  ASSERT_TRUE(sender.connect());
  std::vector<SentNote> notes;
  const std::uint64_t base = sender.frameNow() + 4410;
  for (std::uint64_t k = 0; k < 60; ++k) {
    notes.push_back({base + k * 1234, {0x99, std::uint8_t(k % 2 ? 38 : 42), 100}});
    const auto v = std::uint8_t(k * 37 % 128);
    notes.push_back({base + k * 1234 + 100, {0xB0, 7, v}});
    notes.push_back({base + k * 1234 + 101, {0xB0, 2, v}});
    notes.push_back({base + k * 1234 + 101, {0xB0, 34, v}});
    notes.push_back({base + k * 1234 + 102, {0xB1, 99, 2}});
    notes.push_back({base + k * 1234 + 102, {0xB1, 98, 44}});
    notes.push_back({base + k * 1234 + 103, {0xB1, 6, v}});
  }
  sender.send(notes);
  int reports = 0;
  for (int pass = 0; pass < 200; ++pass) {
    if (pass % 20 == 5) {
      window->master.bpm = float(100 + pass);
      window->sequence.steps[pass % kSteps][1] ^= 1;
      renderer.publish(*window);
    }
    if (pass % 50 == 20) renderer.order({LiveCommand::kStop, 0});
    if (pass % 50 == 30) renderer.order({LiveCommand::kPlay, 0});
    if (pass == 170) renderer.order({LiveCommand::kPlayFromTop, 0});
    for (MidiInEvent e; output->popMidiInput(&e);) {
    }
    if (pass == 100) control.arm(midiTargetAt(0));
    for (MidiReport r; control.poll(&r);) ++reports;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int allocated = allocations.load(), locked = locks.load(), opened = opens.load();
  output.reset();
  sender.close();
  EXPECT_GT(source.cycles.load(), 200);
  EXPECT_GE(source.notes.load(), 50) << "the notes reached the callback";
  EXPECT_GT(reports, 50) << "the controllers were decided there";
  EXPECT_EQ(allocated, 0);
  EXPECT_EQ(locked, 0);
  EXPECT_EQ(opened, 0);
}
