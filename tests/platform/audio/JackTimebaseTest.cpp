// A timebase master and a reader of our own, with nothing of the drum
// machine's between them: what the server hands back of the bar|beat|tick a
// master writes. jackd hands a cycle's reader what the master wrote for that
// cycle's frame, tick and fraction as written. PipeWire's JACK (0.3.65) calls
// the master with the cycle's own frame and hands what it wrote to the next
// cycle's readers, so a master that counts from the frame it is given is read
// a period late there; and it keeps the position as a floating count of
// beats, handing back a whole tick cut from it, which can be one below the
// tick written. The drum machine writes for the next cycle's first frame,
// read at that frame on both, and its test allows the tick below.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/transport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/audio/JackPeers.h"

namespace {

constexpr double kBpm = 120.0;
constexpr double kTicks = 1920.0;
constexpr std::size_t kKept = 4096;

struct Mark {
  jack_nframes_t frame = 0;
  std::int64_t ticks = -1;  // whole ticks since bar 1 beat 1, as written or read
  bool fine = false;        // read with its fraction
  double tickDouble = 0.0;
};

// Preallocated, written on JACK's thread only, read after both clients close.
struct Marks {
  Mark at[kKept];
  std::atomic<std::size_t> count{0};
  void add(const Mark& m) {
    const std::size_t n = count.load(std::memory_order_relaxed);
    if (n < kKept) {
      at[n] = m;
      count.store(n + 1, std::memory_order_release);
    }
  }
};

// The master: bar|beat|tick of the frame it is given, four beats a bar.
void writeBarBeatTick(jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int,
                      void* user) {
  const double beats = double(pos->frame) * kBpm / (60.0 * double(pos->frame_rate));
  const double whole = std::floor(beats);
  const auto beatCount = std::int64_t(whole);
  const auto tick = std::int32_t((beats - whole) * kTicks);
  pos->valid = jack_position_bits_t(JackPositionBBT | JackTickDouble);
  pos->bar = std::int32_t(beatCount / 4 + 1);
  pos->beat = std::int32_t(beatCount % 4 + 1);
  pos->tick = tick;
  pos->tick_double = (beats - whole) * kTicks;
  pos->bar_start_tick = double(beatCount / 4) * 4 * kTicks;
  pos->beats_per_bar = 4.0f;
  pos->beat_type = 4.0f;
  pos->ticks_per_beat = kTicks;
  pos->beats_per_minute = kBpm;
  static_cast<Marks*>(user)->add({pos->frame, beatCount * 1920 + tick, true, pos->tick_double});
}

struct Reader {
  jack_client_t* client = nullptr;
  Marks marks;
  static int process(jack_nframes_t, void* user) {
    auto* self = static_cast<Reader*>(user);
    jack_position_t pos{};
    if (jack_transport_query(self->client, &pos) != JackTransportRolling) return 0;
    if ((pos.valid & JackPositionBBT) == 0) return 0;
    Mark m;
    m.frame = pos.frame;
    m.ticks = (std::int64_t(pos.bar - 1) * 4 + (pos.beat - 1)) * 1920 + pos.tick;
    m.fine = (pos.valid & JackTickDouble) != 0;
    m.tickDouble = pos.tick_double;
    self->marks.add(m);
    return 0;
  }
};

int noWork(jack_nframes_t, void*) { return 0; }

}  // namespace

TEST(JackTimebase, WhatTheServerHandsBackOfAMastersBarBeatTick) {
  JackServer server{44100, "", 512};
  ASSERT_TRUE(server.ready()) << "no JACK server as " << server.name();
  const bool pipewire = server.external();
  jack_client_t* master = jack_client_open("timebase-master", JackNoStartServer, nullptr);
  Reader reader;
  reader.client = jack_client_open("timebase-reader", JackNoStartServer, nullptr);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(reader.client, nullptr);
  Marks written;
  jack_set_process_callback(master, noWork, nullptr);
  jack_set_process_callback(reader.client, Reader::process, &reader);
  ASSERT_EQ(jack_activate(master), 0);
  ASSERT_EQ(jack_activate(reader.client), 0);
  const jack_nframes_t period = jack_get_buffer_size(master);
  ASSERT_EQ(jack_set_timebase_callback(master, 0, writeBarBeatTick, &written), 0);
  jack_transport_locate(master, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  jack_transport_start(master);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  jack_transport_stop(master);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  jack_client_close(reader.client);
  jack_release_timebase(master);
  jack_client_close(master);

  // The last write labelled with each frame (a relocation may write twice).
  std::map<jack_nframes_t, Mark> byFrame;
  for (std::size_t i = 0; i < written.count.load(); ++i) byFrame[written.at[i].frame] = written.at[i];
  const jack_nframes_t lag = pipewire ? period : 0;
  std::size_t compared = 0, below = 0;
  for (std::size_t i = 0; i < reader.marks.count.load(); ++i) {
    const Mark& r = reader.marks.at[i];
    if (r.frame < lag + period) continue;  // the first cycles after the start
    // A cycle the master missed (an xrun) wrote nothing for that frame.
    const auto w = byFrame.find(r.frame - lag);
    if (w == byFrame.end()) continue;
    if (pipewire) {
      EXPECT_TRUE(r.ticks == w->second.ticks || r.ticks == w->second.ticks - 1)
          << "read " << r.ticks << " at " << r.frame << ", written " << w->second.ticks;
      below += r.ticks == w->second.ticks - 1;
    } else {
      EXPECT_EQ(r.ticks, w->second.ticks) << "at " << r.frame;
      EXPECT_TRUE(r.fine);
      EXPECT_EQ(r.tickDouble, w->second.tickDouble) << "at " << r.frame;
    }
    ++compared;
  }
  EXPECT_GT(compared, std::size_t(100));  // 86 periods a second
  std::printf("%zu cycles compared, %zu read a tick below the one written\n", compared, below);
}
