// What an audio device that renders in its server's cycle asks of the sound's maker: the samples
// of each cycle, made on the device's real-time thread, with the MIDI that came in for them.
//
// Every call but the constructor's comes from the device's real-time thread,
// one at a time: none may allocate, lock or make a system call. Positions are
// stream samples at 44 100 Hz, counted from the device's start: the samples
// the source has rendered, silence included.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/audio/MidiClockWriter.h"

// One MIDI message from the input, at the stream sample it belongs to (the
// frame it came in at, as the output plays it). A message longer than three
// bytes (system exclusive) keeps its first three and its true size.
struct MidiInEvent {
  std::uint64_t sample;
  std::uint8_t bytes[3];
  std::uint8_t size;
};

// The JACK transport as the cycle began (jack_transport_query), for a source
// that follows it. Bar, beat and tick are there only when a timebase master
// gives them.
struct LiveTransport {
  bool known = false;     // the device has a transport to read
  bool rolling = false;   // rolling; stopped and starting (waiting for slow clients) do not
  std::uint64_t frame = 0;  // the transport's frame at the cycle's first frame
  std::uint32_t frameRate = 0;
  std::uint32_t cycleFrames = 0;  // the period: a rolling transport's frame moves this much a cycle
  bool hasBarBeatTick = false;
  std::uint32_t barBeatTickOffset = 0;  // bar|beat|tick hold this many frames into the cycle
  std::int32_t bar = 1;   // from 1
  std::int32_t beat = 1;  // from 1
  double tick = 0.0;      // from 0, with its fraction when the master gives one
  double ticksPerBeat = 1920.0;
  double beatsPerBar = 4.0;
  double bpm = 120.0;
};

// Where the pattern stands after what the source has rendered, for a JACK
// timebase master's bar|beat|tick.
struct LivePlace {
  double steps = 0.0;           // the song's steps from the pattern's top, with the fraction
  double samplesPerStep = 0.0;  // stream samples a step at the tempo played
  double bpm = 0.0;             // the tempo played: 44 100 x 60 / (4 x samplesPerStep)
  bool playing = false;
};

// The moment a cycle begins, for a source that keeps time with a clock outside.
struct LiveCycle {
  // The stream sample that leaves the port first in this cycle: the first
  // the cycle renders, or, through a rate converter, the one it lets out
  // first (it reads ahead).
  std::uint64_t firstSample = 0;
  std::int64_t nanos = 0;  // the steady clock when the cycle began
  // Microseconds from the cycle's start to firstSample being heard: the
  // port's playback latency.
  double latencyMicros = 0.0;
  LiveTransport transport;
};

class LiveSource {
 public:
  virtual ~LiveSource() = default;
  // A cycle begins: the changes waiting for the render thread are taken now.
  virtual void cycleStarts(const LiveCycle& cycle) = 0;
  // The cycle's MIDI input, in order; each lies at or after the next sample to
  // render (one that lies before it takes effect at once). At most a
  // cycle's worth; those beyond what the source holds are dropped.
  virtual void takeMidi(const MidiInEvent* events, std::uint32_t count) = 0;
  // The next count samples, as floats in -1..1.
  virtual void render(float* out, std::uint32_t count) = 0;
  // The MIDI clock for the samples rendered since the last call, in order, at
  // most capacity events; returns how many.
  virtual std::uint32_t clockEvents(MidiClockEvent* out, std::uint32_t capacity) = 0;
  // Where the pattern stands after the samples rendered so far; false: it cannot say.
  virtual bool place(LivePlace* out) const {
    (void)out;
    return false;
  }
};

// An output that has its source render each period in the server's cycle
// (the JACK client's live path, with its MIDI input). Main loop's thread
// only; destroying it stops the source being called. Opened silent: the
// source is called from startAt on.
class LiveOutput {
 public:
  virtual ~LiveOutput() = default;
  // The source renders from here on, its stream counted from fromSample (the
  // samples it has rendered so far). Once only.
  virtual void startAt(std::uint64_t fromSample) = 0;
  // From now on the cycles play silence and leave the source alone; true once
  // no cycle that called it still runs (waited for up to within), so that the
  // caller may render it itself while the output closes elsewhere.
  virtual bool letGoOfSource(std::chrono::milliseconds within) = 0;
  // When the last period was rendered, on the steady clock; empty before the first.
  virtual std::optional<std::chrono::steady_clock::time_point> countMovedAt() const = 0;
  // The stream sample being heard now: what leaves the port, less the port's
  // playback latency. Empty before the first period.
  virtual std::optional<std::uint64_t> heardSample() const = 0;
  // As LoopingDevice::latencyMicros: from the count to the sound leaving the speakers.
  virtual double outputLatencyMicros() const = 0;
  // The MIDI input's messages, in order, each at the stream sample it
  // struck: for whatever reads the input beside the voices (a recording, a
  // learn mode). The oldest are dropped when no one reads for 4 096 messages.
  virtual bool popMidiInput(MidiInEvent* event) = 0;
  // The server went away, or changed its rate or period beyond what was prepared.
  virtual bool outputLost() const = 0;
  // From now on wake is called (on the server's thread) each time the
  // stream passes a multiple of everySamples.
  virtual void wakeEvery(void (*wake)(), std::uint32_t everySamples) = 0;
  // Starts (true) or stops the JACK transport, as the transport's own clients do.
  virtual void rollTransport(bool roll) { (void)roll; }
  // Moves the JACK transport to a frame of its own (play from the top: 0).
  virtual void locateTransport(std::uint64_t frame) { (void)frame; }
  // True: the client offers itself as the transport's timebase master, only if
  // there is none (it then describes bar|beat|tick every cycle from the
  // source's place()), again at later calls while it is not; false: it gives
  // the role up. Returns whether it is the master, as far as the server has
  // shown since the offer (the callback called): false at the offer's own call.
  virtual bool leadTransport(bool lead) {
    (void)lead;
    return false;
  }
};
