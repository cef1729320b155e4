// The audio output as a JACK client: an audio port playing the loop and a MIDI port sending its
// clock.
//
// The process callback runs on JACK's real-time thread: it allocates nothing,
// takes no lock and makes no call that may block. It reads the loop (or, on
// the live path, has the source render the period with the MIDI that came in
// for it), converts it to the server's rate when that differs (the rate
// converter, made and made ready when the client opens), publishes the count
// and writes the clock's events at the frames where their samples leave the
// audio port.
#include "platform/audio/JackLoopingDevice.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/SpscRing.h"
#include "platform/audio/BlockClock.h"
#include "platform/audio/LiveSource.h"
#include "platform/audio/MidiClockWriter.h"
#include "platform/audio/RateConverter.h"
#include "platform/audio/TimedCount.h"

namespace {

constexpr std::uint64_t kStreamRate = 44100;
// The longest period prepared for; a server that asks for more loses the output.
constexpr std::uint32_t kMaxFrames = 8192;
// Events waiting for their period (the clock placed later by the difference of
// the ports' latencies, or past the converter's look-ahead).
constexpr std::uint32_t kPendingEvents = 1024;
// MIDI input messages taken in one period, and kept for the main loop's readers.
constexpr std::uint32_t kInputEvents = 1024;
constexpr std::size_t kInputKept = 4096;
// The most of missed cycles the live path makes up: a quarter second.
constexpr jack_nframes_t kLongestCatchUp = 11025;
constexpr float kFullScale = 32768.0f;
// How fast the most the converter was seen to hold is let go, in stream
// samples a period.
constexpr double kAheadSink = 0.05;
// Cycles after a timebase offer with no call of the callback: the offer was not taken.
constexpr std::uint64_t kUnansweredCycles = 8;  // a 16-bit sample as a float in -1..1, exactly

void quiet(const char*) {}

// The steady clock, which a real-time thread may read (no system call).
std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The name the server gave this program's first client ("Vimbrel 2", or
// "Vimbrel 2-01" beside another drum machine). A client opened again after a
// lost server asks for exactly that name, so that its ports keep the names a
// patchbay or a session knows them by: while the lost client still closes on a
// server that stood still, the server would otherwise name the new one anew.
std::mutex clientNameMutex;
std::string clientName;

std::string openProblem(jack_status_t status) {
  if (status & JackNameNotUnique) return "the JACK client's name is still taken";
  if (status & JackServerFailed) return "no JACK server is running";
  if (status & JackVersionError) return "the JACK server speaks another protocol version";
  if (status & JackShmFailure) return "JACK's shared memory cannot be reached";
  return "the JACK server refused the client";
}

class JackOutputStream final : public OutputStream, public LiveOutput {
 public:
  JackOutputStream(const std::atomic<std::int16_t>* samples, std::uint32_t count)
      : samples_(samples), count_(count) {
    assert(samples != nullptr && count > 0 && "the device needs a buffer to loop");
  }
  // The live path: the source renders each period as it comes.
  explicit JackOutputStream(LiveSource* source) : samples_(nullptr), count_(1), source_(source) {
    assert(source != nullptr && "the live path needs a source");
  }
  ~JackOutputStream() override {
    if (client_ != nullptr) {
      // Once deactivated the process callback is never called again.
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  JackOutputStream(const JackOutputStream&) = delete;
  JackOutputStream& operator=(const JackOutputStream&) = delete;

  bool open(std::string* why) {
    jack_set_error_function(&quiet);  // the reason comes back below, once
    jack_set_info_function(&quiet);
    jack_status_t status{};
    {
      const std::lock_guard lock(clientNameMutex);
      const bool again = !clientName.empty();
      client_ = jack_client_open(
          again ? clientName.c_str() : kJackClientName,
          again ? jack_options_t(JackNoStartServer | JackUseExactName) : JackNoStartServer,
          &status);
      if (client_ != nullptr && !again) clientName = jack_get_client_name(client_);
    }
    if (client_ == nullptr) {
      *why = openProblem(status);
      return false;
    }
    rate_ = jack_get_sample_rate(client_);
    if (jack_get_buffer_size(client_) > kMaxFrames) {
      *why = "the JACK server's period is longer than 8192 frames";
      return false;
    }
    if (rate_ != kStreamRate) {
      converter_ = std::make_unique<RateConverter>(double(kStreamRate), double(rate_),
                                                   &JackOutputStream::pull, this);
      if (!converter_->ok()) {
        *why = "the sample-rate converter cannot convert to the server's rate";
        return false;
      }
      // The converter reads this far ahead: the stream's sample leaves the port that much later.
      leadFrames_ = std::uint64_t(std::llround(converter_->leadFrames()));
    }
    audio_ =
        jack_port_register(client_, kJackAudioPort, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    midi_ = jack_port_register(client_, kJackMidiPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (source_ != nullptr)
      midiIn_ =
          jack_port_register(client_, kJackMidiInPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (audio_ == nullptr || midi_ == nullptr || (source_ != nullptr && midiIn_ == nullptr)) {
      *why = "the JACK server refused the client's ports";
      return false;
    }
    jack_set_process_callback(client_, &JackOutputStream::process, this);
    jack_on_shutdown(client_, &JackOutputStream::serverGone, this);
    jack_set_sample_rate_callback(client_, &JackOutputStream::rateChanged, this);
    jack_set_buffer_size_callback(client_, &JackOutputStream::periodChanged, this);
    jack_set_latency_callback(client_, &JackOutputStream::latencyChanged, this);
    if (jack_activate(client_) != 0) {
      *why = "the JACK server would not run the client";
      return false;
    }
    connectToPlayback();
    return true;
  }

  void start(std::uint64_t fromByte) override {
    // The callback writes silence until started; the release below publishes these to it.
    readIndex_ = std::uint32_t(fromByte / 2 % count_);
    readSamples_ = fromByte / 2;
    startSample_ = fromByte / 2;
    played_.store(fromByte, std::memory_order_relaxed);
    started_.store(true, std::memory_order_release);
  }

  void setWake(LoopingDeviceWake wake, std::uint32_t everyBytes) override {
    wakeEvery_.store(everyBytes, std::memory_order_relaxed);
    wake_.store(wake, std::memory_order_release);
  }

  void followClocks(const BlockClocks* clocks) override {
    clocks_.store(clocks, std::memory_order_release);
  }

  std::uint64_t readBytes() const override { return played_.load(std::memory_order_acquire); }

  bool lost() const override { return lost_.load(std::memory_order_acquire); }

  // ---- The live path's, for the main loop.

  std::optional<std::uint64_t> heardSample() const override {
    const std::optional<std::uint64_t> bytes = heardBytes();
    if (!bytes) return std::nullopt;
    // What leaves the port now is heard after the port's playback latency.
    const std::uint64_t port = std::uint64_t(portLatency_.load(std::memory_order_relaxed)) *
                               kStreamRate / rate_;
    const std::uint64_t left = *bytes / 2;
    return left > port ? left - port : 0;
  }
  double outputLatencyMicros() const override { return latencyMicros(); }
  bool popMidiInput(MidiInEvent* event) override { return inputKept_.pop(event); }
  bool outputLost() const override { return lost(); }
  void wakeEvery(void (*wake)(), std::uint32_t everySamples) override {
    setWake(wake, 2 * everySamples);
  }
  void startAt(std::uint64_t fromSample) override { start(2 * fromSample); }
  void rollTransport(bool roll) override {
    if (roll)
      jack_transport_start(client_);
    else
      jack_transport_stop(client_);
  }
  void locateTransport(std::uint64_t frame) override {
    jack_transport_locate(client_, jack_nframes_t(frame));
  }
  // Conditional: a master already there keeps the role, and the offer is made
  // again at later calls, for when it leaves. The server says little: jackd
  // answers busy, PipeWire's JACK may answer yes and keep the other master; a
  // master that takes the role over says nothing. So the role counts as taken
  // once the callback has been called since the offer, and as lost when the
  // transport rolled cycles through without it, or when it was never called.
  bool leadTransport(bool lead) override {
    if (!lead) {
      if (offered_) jack_release_timebase(client_);
      offered_ = false;
      return false;
    }
    const std::uint64_t calls = timebaseCalls_.load(std::memory_order_relaxed);
    const std::uint64_t rolled = rollingCycles_.load(std::memory_order_relaxed);
    const std::uint64_t cycles = cycles_.load(std::memory_order_relaxed);
    if (offered_) {
      const bool taken = calls != callsAtOffer_;
      if (taken && rolled - rolledSeen_ > 2 && calls == callsSeen_) offered_ = false;
      if (!taken && cycles - cyclesAtOffer_ > kUnansweredCycles) offered_ = false;
    }
    callsSeen_ = calls;
    rolledSeen_ = rolled;
    if (!offered_) {
      offered_ = jack_set_timebase_callback(client_, 1, &JackOutputStream::timebase, this) == 0;
      callsAtOffer_ = calls;
      cyclesAtOffer_ = cycles;
    }
    return offered_ && calls != callsAtOffer_;
  }
  // The callback marks its cycle busy before it looks at the flag, and the
  // flag is set before the mark is read (both in one order, seq_cst): once
  // the mark is seen clear, every later cycle sees the flag.
  bool letGoOfSource(std::chrono::milliseconds within) override {
    letGo_.store(true);
    const auto until = std::chrono::steady_clock::now() + within;
    while (inCycle_.load()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The count moves at the end of a period's read, as the period begins to
  // leave the port: what it still holds to play (at the converted rate, the
  // converter's held input as well) lies between the count and the port,
  // and the port's playback latency beyond it.
  double latencyMicros() const override {
    const double ahead = aheadSamples_.load(std::memory_order_relaxed);
    const double port = double(portLatency_.load(std::memory_order_relaxed));
    return ahead * 1e6 / double(kStreamRate) + port * 1e6 / double(rate_);
  }

  // The end of the last period's read, when the count last moved.
  std::optional<std::chrono::steady_clock::time_point> countMovedAt() const override {
    std::uint64_t sample = 0;
    std::int64_t at = 0;
    if (!cycle_.read(&sample, &at)) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at));
  }

  // The period last written leaves the port from its cycle's start on, in
  // real time, until the next cycle takes over.
  std::optional<std::uint64_t> heardBytes() const override {
    std::uint64_t sample = 0;
    std::int64_t at = 0;
    if (!cycle_.read(&sample, &at)) return std::nullopt;
    const std::int64_t elapsed = nowNanoseconds() - at;
    std::uint64_t more = elapsed > 0 ? std::uint64_t(elapsed) * kStreamRate / 1000000000 : 0;
    const std::uint64_t period = periodSamples_.load(std::memory_order_relaxed);
    if (more > period) more = period;
    return 2 * (sample + more);
  }

 private:
  void connectToPlayback() {
    const char* setting = std::getenv(kJackConnectVariable);
    if (setting != nullptr && std::strcmp(setting, "0") == 0) return;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | JackPortIsInput);
    if (ports == nullptr) return;
    // Mono: the same sound on the left and the right.
    for (int i = 0; i < 2 && ports[i] != nullptr; ++i)
      jack_connect(client_, jack_port_name(audio_), ports[i]);
    jack_free(ports);
  }

  static int process(jack_nframes_t frames, void* user) {
    auto* self = static_cast<JackOutputStream*>(user);
    if (self->source_ == nullptr) {
      self->run(frames);
      return 0;
    }
    self->inCycle_.store(true);
    if (self->letGo_.load()) {
      std::memset(jack_port_get_buffer(self->audio_, frames), 0, sizeof(float) * frames);
      jack_midi_clear_buffer(jack_port_get_buffer(self->midi_, frames));
    } else {
      self->run(frames);
    }
    self->inCycle_.store(false);
    return 0;
  }

  // As the transport's timebase master: the bar|beat|tick of the next cycle,
  // from where the pattern will stand then, at the tempo played (four beats a
  // bar, four steps a beat; the pattern's top is bar 1's first beat, and the
  // bars go on counting past the pattern's end). The server asks only while
  // the transport rolls, and once after a relocation.
  static void timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int,
                       void* user) {
    auto* self = static_cast<JackOutputStream*>(user);
    self->timebaseCalls_.fetch_add(1, std::memory_order_relaxed);
    if (!self->placeKnown_ || self->place_.samplesPerStep <= 0) return;
    fillBarBeatTick(self->place_, pos);
  }

  static void fillBarBeatTick(const LivePlace& place, jack_position_t* pos) {
    constexpr double kTicks = 1920.0;
    constexpr std::int32_t kBarBeats = 4;
    double beats = place.steps / 4.0;
    if (!(beats >= 0.0)) beats = 0.0;
    const double whole = std::floor(beats);
    const auto beatCount = std::int64_t(whole);
    std::int32_t tick = std::int32_t((beats - whole) * kTicks);
    if (tick >= std::int32_t(kTicks)) tick = std::int32_t(kTicks) - 1;
    pos->valid = jack_position_bits_t(pos->valid | JackPositionBBT | JackTickDouble);
    pos->valid = jack_position_bits_t(pos->valid & ~JackBBTFrameOffset);
    pos->bar = std::int32_t(beatCount / kBarBeats + 1);
    pos->beat = std::int32_t(beatCount % kBarBeats + 1);
    pos->tick = tick;
    pos->tick_double = (beats - whole) * kTicks < kTicks ? (beats - whole) * kTicks : kTicks - 1e-6;
    pos->bar_start_tick = double(beatCount / kBarBeats) * kBarBeats * kTicks;
    pos->beats_per_bar = float(kBarBeats);
    pos->beat_type = 4.0f;
    pos->ticks_per_beat = kTicks;
    pos->beats_per_minute = place.bpm;
  }

  static void serverGone(void* user) {
    static_cast<JackOutputStream*>(user)->lost_.store(true, std::memory_order_release);
  }

  static int rateChanged(jack_nframes_t rate, void* user) {
    auto* self = static_cast<JackOutputStream*>(user);
    // Converting at another rate needs another converter: a new client makes it.
    if (rate != self->rate_) self->lost_.store(true, std::memory_order_release);
    return 0;
  }

  static int periodChanged(jack_nframes_t frames, void* user) {
    if (frames > kMaxFrames)
      static_cast<JackOutputStream*>(user)->lost_.store(true, std::memory_order_release);
    return 0;
  }

  // The clock goes out later than its sample by what the audio port's
  // connections take longer than the MIDI port's, so that both are heard
  // together; when the MIDI side takes longer, the clock can only go with
  // its sample.
  static void latencyChanged(jack_latency_callback_mode_t mode, void* user) {
    if (mode != JackPlaybackLatency) return;
    auto* self = static_cast<JackOutputStream*>(user);
    jack_latency_range_t audio{}, midi{};
    jack_port_get_latency_range(self->audio_, JackPlaybackLatency, &audio);
    jack_port_get_latency_range(self->midi_, JackPlaybackLatency, &midi);
    const std::uint32_t shift = audio.max > midi.max ? audio.max - midi.max : 0;
    self->clockShift_.store(shift, std::memory_order_relaxed);
    self->portLatency_.store(audio.max, std::memory_order_relaxed);
  }

  static void pull(void* user, float* out, std::size_t count) {
    auto* self = static_cast<JackOutputStream*>(user);
    if (self->source_ != nullptr) {
      self->source_->render(out, std::uint32_t(count));
      self->readSamples_ += count;
      return;
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = float(self->nextSample()) / kFullScale;
  }

  std::int16_t nextSample() {
    const std::int16_t v = samples_[readIndex_].load(std::memory_order_relaxed);
    if (++readIndex_ == count_) readIndex_ = 0;
    ++readSamples_;
    return v;
  }

  // The output frame, counted from start(), at which a position of the stream
  // (in sixths of a sample) leaves the audio port: the position scaled to the
  // server's rate, after the converter's read-ahead.
  std::uint64_t frameOf(std::uint64_t sixths) const {
    const std::uint64_t from = 6 * startSample_;
    const std::uint64_t d = sixths > from ? sixths - from : 0;
    const std::uint64_t denominator = 6 * kStreamRate;
    return (2 * d * rate_ + denominator) / (2 * denominator) + leadFrames_;  // rounded half up
  }

  // The stream sample that output frame `frame` (counted from start()) plays:
  // before the converter's read-ahead has left, the first.
  std::uint64_t streamSampleAt(std::uint64_t frame) const {
    const std::uint64_t heard = frame > leadFrames_ ? frame - leadFrames_ : 0;
    return startSample_ + heard * kStreamRate / rate_;
  }

  // The live path's period: the MIDI that came in, each message at the
  // stream sample its frame plays, to the source and to the main loop's
  // readers; then the source renders the period.
  void renderLive(float* out, jack_nframes_t frames) {
    catchUp(frames);
    void* input = jack_port_get_buffer(midiIn_, frames);
    const std::uint32_t n = jack_midi_get_event_count(input);
    std::uint32_t taken = 0;
    for (std::uint32_t i = 0; i < n && taken < kInputEvents; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, input, i) != 0 || event.size == 0) continue;
      MidiInEvent& e = input_[taken++];
      e.sample = streamSampleAt(outputFrames_ + event.time);
      e.size = std::uint8_t(event.size < 255 ? event.size : 255);
      for (std::size_t b = 0; b < 3; ++b) e.bytes[b] = b < event.size ? event.buffer[b] : 0;
      inputKept_.push(e);
    }
    source_->cycleStarts(cycleNow());
    source_->takeMidi(input_, taken);
    if (converter_ == nullptr) {
      source_->render(out, frames);
      readSamples_ += frames;
    } else {
      converter_->produce(out, frames);
    }
    MidiClockEvent events[256];
    std::uint32_t got;
    while ((got = source_->clockEvents(events, 256)) > 0) queueEvents(events, got);
    // Where the pattern will stand at the next cycle's first frame, for the
    // timebase callback that follows this one on the same thread.
    placeKnown_ = source_->place(&place_);
    if (placeKnown_ && place_.samplesPerStep > 0) {
      const double next = double(streamSampleAt(outputFrames_ + frames));
      place_.steps -= (double(readSamples_) - next) / place_.samplesPerStep;
    }
  }

  // The cycle about to be rendered: its first frame leaves the port as the
  // cycle begins, with the stream sample the converter (if any) lets out
  // first, and the port's playback latency lies beyond it.
  LiveCycle cycleNow() {
    LiveCycle cycle;
    cycle.firstSample = streamSampleAt(outputFrames_);
    cycle.nanos = nowNanoseconds();
    cycle.latencyMicros =
        double(portLatency_.load(std::memory_order_relaxed)) * 1e6 / double(rate_);
    readTransport(&cycle.transport);
    return cycle;
  }

  // The transport as this cycle began (real-time safe: it reads shared memory).
  void readTransport(LiveTransport* t) {
    jack_position_t pos{};
    const jack_transport_state_t state = jack_transport_query(client_, &pos);
    t->known = true;
    t->rolling = state == JackTransportRolling;
    cycles_.fetch_add(1, std::memory_order_relaxed);
    if (t->rolling) rollingCycles_.fetch_add(1, std::memory_order_relaxed);
    t->frame = pos.frame;
    t->frameRate = pos.frame_rate != 0 ? pos.frame_rate : std::uint32_t(rate_);
    t->cycleFrames = jack_get_buffer_size(client_);
    t->hasBarBeatTick = (pos.valid & JackPositionBBT) != 0;
    if (!t->hasBarBeatTick) return;
    t->bar = pos.bar;
    t->beat = pos.beat;
    t->tick = (pos.valid & JackTickDouble) != 0 ? pos.tick_double : double(pos.tick);
    t->ticksPerBeat = pos.ticks_per_beat;
    t->beatsPerBar = double(pos.beats_per_bar);
    t->bpm = pos.beats_per_minute;
    t->barBeatTickOffset = (pos.valid & JackBBTFrameOffset) != 0 ? pos.bbt_offset : 0;
  }

  // A cycle the server ran without us (we were late: an xrun) is a period
  // no one heard; the engine renders it unheard, so that it stays on the
  // server's frame clock, and what comes in is stamped where it belongs. A
  // longer gap (a server held still) is not made up.
  void catchUp(jack_nframes_t frames) {
    const jack_nframes_t now = jack_last_frame_time(client_);
    const jack_nframes_t missed = now - expectedFrame_;  // wraps with the frame clock
    expectedFrame_ = now + frames;
    if (!clockKnown_) {
      clockKnown_ = true;
      return;
    }
    if (missed == 0 || missed > kLongestCatchUp) return;
    source_->cycleStarts(cycleNow());
    for (jack_nframes_t left = missed; left > 0;) {
      const jack_nframes_t n = left < kMaxFrames ? left : kMaxFrames;
      if (converter_ == nullptr) {
        source_->render(scratch_, n);
        readSamples_ += n;
      } else {
        converter_->produce(scratch_, n);
      }
      outputFrames_ += n;
      left -= n;
    }
    MidiClockEvent events[256];
    std::uint32_t got;
    while ((got = source_->clockEvents(events, 256)) > 0) queueEvents(events, got);
  }

  void run(jack_nframes_t frames) {
    auto* out = static_cast<float*>(jack_port_get_buffer(audio_, frames));
    void* midi = jack_port_get_buffer(midi_, frames);
    jack_midi_clear_buffer(midi);
    if (!started_.load(std::memory_order_acquire) || frames > kMaxFrames) {
      std::memset(out, 0, sizeof(float) * frames);
      return;
    }
    const std::uint64_t before = readSamples_;
    if (source_ != nullptr) {
      renderLive(out, frames);
    } else if (converter_ == nullptr) {
      for (jack_nframes_t i = 0; i < frames; ++i) out[i] = float(nextSample()) / kFullScale;
      queueClock(before, readSamples_);
    } else {
      converter_->produce(out, frames);
      queueClock(before, readSamples_);
    }
    sendClock(midi, frames);
    // The stream's sample that leaves the port first in this period (the
    // first, while the converter's read-ahead still leaves).
    const std::uint64_t heard = outputFrames_ > leadFrames_ ? outputFrames_ - leadFrames_ : 0;
    const std::uint64_t first = startSample_ + heard * kStreamRate / rate_;
    periodSamples_.store(std::uint64_t(frames) * kStreamRate / rate_, std::memory_order_relaxed);
    cycle_.write(first, nowNanoseconds());
    noteAhead(double(readSamples_ - first));
    outputFrames_ += frames;

    const std::uint64_t bytes = 2 * readSamples_;
    const std::uint64_t previous = played_.load(std::memory_order_relaxed);
    played_.store(bytes, std::memory_order_release);
    const LoopingDeviceWake wake = wake_.load(std::memory_order_acquire);
    const std::uint32_t every = wakeEvery_.load(std::memory_order_relaxed);
    if (wake != nullptr && every != 0 && bytes / every != previous / every) wake();
  }

  // Without a converter the count runs a period ahead of the port, always the
  // same. A converter takes its input in runs, so what it
  // holds goes up and down from period to period, and a reader timing the
  // count by its tightest reads (the count furthest ahead for its moment)
  // times it by the periods that hold the most: the most of the last ones is
  // what stands between such a read and the port. It sinks slowly, so that a
  // shorter period is followed; the swing reaches its top many times a second.
  void noteAhead(double ahead) {
    double value = ahead;
    if (converter_ != nullptr) {
      const double before = aheadSamples_.load(std::memory_order_relaxed) - kAheadSink;
      value = ahead > before ? ahead : before;
    }
    aheadSamples_.store(value, std::memory_order_relaxed);
  }

  void queueClock(std::uint64_t from, std::uint64_t to) {
    const BlockClocks* clocks = clocks_.load(std::memory_order_acquire);
    if (clocks == nullptr) return;
    MidiClockEvent events[256];
    queueEvents(events, clock_.advance(*clocks, from, to, events, 256));
  }

  void queueEvents(const MidiClockEvent* events, std::uint32_t n) {
    const std::uint64_t shift = clockShift_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < n && pendingCount_ < kPendingEvents; ++i) {
      Pending& p = pending_[(pendingFirst_ + pendingCount_++) % kPendingEvents];
      p.event = events[i];
      p.frame = frameOf(events[i].sixths) + shift;
    }
  }

  void sendClock(void* midi, jack_nframes_t frames) {
    while (pendingCount_ > 0) {
      const Pending& p = pending_[pendingFirst_];
      if (p.frame >= outputFrames_ + frames) break;
      const jack_nframes_t at =
          p.frame > outputFrames_ ? jack_nframes_t(p.frame - outputFrames_) : 0;
      jack_midi_event_write(midi, at, p.event.bytes, p.event.size);
      pendingFirst_ = (pendingFirst_ + 1) % kPendingEvents;
      --pendingCount_;
    }
  }

  struct Pending {
    MidiClockEvent event;
    std::uint64_t frame;  // output frame, from start()
  };

  const std::atomic<std::int16_t>* const samples_;
  const std::uint32_t count_;
  jack_client_t* client_ = nullptr;
  jack_port_t* audio_ = nullptr;
  jack_port_t* midi_ = nullptr;
  jack_port_t* midiIn_ = nullptr;
  LiveSource* const source_ = nullptr;
  MidiInEvent input_[kInputEvents] = {};  // the period's input, the callback's own
  jack_nframes_t expectedFrame_ = 0;       // the server frame the next cycle should begin at
  bool clockKnown_ = false;
  float scratch_[kMaxFrames] = {};  // a missed period, rendered unheard
  SpscRing<MidiInEvent, kInputKept> inputKept_;
  std::uint64_t rate_ = kStreamRate;
  std::unique_ptr<RateConverter> converter_;
  std::uint64_t leadFrames_ = 0;  // output frames before the stream's first sample leaves
  std::atomic<bool> started_{false};
  std::atomic<bool> lost_{false};
  std::atomic<bool> letGo_{false};     // the live path's source is no longer called
  std::atomic<bool> inCycle_{false};   // a live cycle runs
  std::atomic<std::uint64_t> played_{0};
  std::atomic<LoopingDeviceWake> wake_{nullptr};
  std::atomic<std::uint32_t> wakeEvery_{0};
  std::atomic<const BlockClocks*> clocks_{nullptr};
  std::atomic<std::uint32_t> clockShift_{0};
  TimedCount cycle_;  // the first stream sample of the last period, and when it was written
  std::atomic<std::uint64_t> periodSamples_{0};
  // Stream samples between the count and the port's first frame of the
  // period, and the port's playback latency in the server's frames.
  std::atomic<double> aheadSamples_{0.0};
  std::atomic<std::uint32_t> portLatency_{0};
  // The process callback's own, once started.
  std::uint32_t readIndex_ = 0;
  std::uint64_t readSamples_ = 0;  // the stream's samples read, counted from playing's start
  std::uint64_t startSample_ = 0;
  std::uint64_t outputFrames_ = 0;  // frames written to the port since start()
  MidiClockWriter clock_;
  LivePlace place_;          // the pattern's place at the next cycle's first frame
  bool placeKnown_ = false;
  std::atomic<std::uint64_t> timebaseCalls_{0};
  // The main loop's: the role was offered and taken, and the callback's count last seen.
  std::atomic<std::uint64_t> rollingCycles_{0};
  std::atomic<std::uint64_t> cycles_{0};
  bool offered_ = false;
  std::uint64_t callsSeen_ = 0, rolledSeen_ = 0, callsAtOffer_ = 0, cyclesAtOffer_ = 0;
  Pending pending_[kPendingEvents] = {};
  std::uint32_t pendingFirst_ = 0;
  std::uint32_t pendingCount_ = 0;
};

}  // namespace

std::unique_ptr<OutputStream> openJackOutputStream(const std::atomic<std::int16_t>* samples,
                                                   std::uint32_t count, std::string* why) {
  auto stream = std::make_unique<JackOutputStream>(samples, count);
  if (!stream->open(why)) return nullptr;
  return stream;
}

std::unique_ptr<LiveOutput> openJackLiveOutput(LiveSource* source, std::string* why) {
  auto stream = std::make_unique<JackOutputStream>(source);
  if (!stream->open(why)) return nullptr;
  return stream;
}
