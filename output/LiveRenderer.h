// The drum machine's engine rendered in the audio server's cycle, on the server's real-time
// thread, with the window's changes handed over at each cycle's start.
//
// The main loop keeps editing the drum machine's own engine (globalEngine) as
// ever; publish() hands a copy of its records to the render thread, which
// takes the newest one whole when its next cycle begins (a snapshot: any
// value, never a lock or an allocation). Play, Stop and Play from the top go
// the same way in order, through a queue. The render thread's own engine
// renders exactly what the offline render does for the same records and the
// same strokes at the same samples: the voices' rates are refreshed at every
// 2 205th sample of the engine, and at a cycle whose records changed.
//
// What the render thread tells back (the steps as they begin, the samples for
// the oscilloscope) goes through queues the main loop drains.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/SnapshotBox.h"
#include "common/SpscRing.h"
#include "engine/EngineState.h"
#include "midi/MidiLink.h"
#include "output/Timeline.h"
#include "platform/audio/LiveSource.h"

// The records the window, the files and the keys edit: everything a change
// from the main loop can touch.
struct EngineRecords {
  SequenceParams sequence;
  MasterParams master;
  DrumParams bassDrum;
  DrumParams snareDrum;
  DelayParams delay;
};
EngineRecords recordsOf(const Engine& engine);
void applyRecords(Engine& engine, const EngineRecords& records);

enum class LiveCommand : std::uint8_t { kStop, kPlay, kPlayFromTop };

// A transport command, at once or at a moment on the steady clock (a shared
// session's stop, heard when the session stops).
struct LiveOrder {
  LiveCommand command = LiveCommand::kStop;
  std::int64_t atNanos = 0;  // 0: at the start of the next cycle
};

// A step as it begins: the stream sample of its first sample, and its place in the pattern.
struct StepMark {
  std::uint64_t sample;
  int step;
};

// Keeps the step clock on a clock outside (a shared tempo session), once a
// cycle, on the render thread: no allocation, lock or system call.
class LiveSteering {
 public:
  static constexpr std::uint64_t kNoStop = ~std::uint64_t(0);
  virtual ~LiveSteering() = default;
  // Before the cycle's first sample, while the pattern plays; returns the
  // stream sample at which the sound stops (the clock outside stopped; one
  // already rendered stops it at once), or kNoStop.
  virtual std::uint64_t steer(Engine& engine, const LiveCycle& cycle) = 0;
};

class LiveRenderer final : public LiveSource {
 public:
  static constexpr std::uint32_t kScopeSamples = 1u << 15;  // 0.74 s
  static constexpr std::uint32_t kMarks = 256;
  static constexpr std::uint32_t kOrders = 64;
  static constexpr std::uint32_t kStrikes = 1024;  // a cycle's notes at most
  static constexpr std::uint32_t kClockEvents = 1024;

  // Takes the engine's whole state (records, voices, step clock, delay line)
  // as it stands, so that rendering carries on from there; playing or stopped.
  LiveRenderer(const Engine& from, bool playing);

  // ---- The main loop's.

  // The engine's records, for the render thread's next cycle.
  void publish(const Engine& engine);
  // False when the queue is full (the render thread has stopped).
  bool order(const LiveOrder& order);
  // The orders queued so far. A controller's Play, Stop or Play from the top
  // is carried out by the render thread itself at its sample while the
  // program's own clock leads (no steering, no timeline), and its report is
  // done, stamped with the orders carried out before it: fewer than queued
  // means the main loop ordered on a view older than the press.
  std::uint32_t ordersQueued() const { return ordersQueued_; }
  bool popStepMark(StepMark* mark) { return marks_.pop(mark); }
  // Moves up to count of the rendered samples, oldest first, into out; returns how many.
  std::uint32_t takeScope(std::int16_t* out, std::uint32_t count);
  std::size_t scopeWaiting() const { return scope_.size(); }
  // From now on, the steering is asked at every cycle's start; null: none.
  void setSteering(LiveSteering* steering) {
    steering_.store(steering, std::memory_order_release);
  }
  // Before the output starts: from then on the render thread decides the
  // controller messages that come in by link's map, at their samples, and
  // publish() carries how many of its reports the main loop has taken
  // (MidiLink says why). Null: the input only strikes notes.
  void setMidi(MidiLink* link);
  // From now on the source leads the step clock at every cycle (in place of
  // the steering); null: the program's own clock. A source newly set is
  // followed with a jump.
  void setTimeline(TimelineSource* source) { timeline_.store(source, std::memory_order_release); }
  // What the leading source last said: its tempo (0: none) and whether it rolls.
  double followedTempo() const { return followedBpm_.load(std::memory_order_relaxed); }
  bool followedRolling() const { return followedRolling_.load(std::memory_order_relaxed); }

  // ---- The render thread's (LiveSource).

  void cycleStarts(const LiveCycle& cycle) override;
  void takeMidi(const MidiInEvent* events, std::uint32_t count) override;
  void render(float* out, std::uint32_t count) override;
  std::uint32_t clockEvents(MidiClockEvent* out, std::uint32_t capacity) override;
  bool place(LivePlace* out) const override;

  // The render thread's engine: read it only while no cycle runs (tests).
  const Engine& engine() const { return *engine_; }
  std::uint64_t renderedSamples() const { return stream_; }
  bool playing() const { return playing_; }  // the render thread's view: read it as engine()

 private:
  // A message of the input that does something at its sample: strikes a
  // voice (track 0..2), goes to the MIDI link, or both.
  struct Strike {
    std::uint64_t sample;
    int track;  // -1: strikes nothing
    std::uint8_t bytes[3];
    std::uint8_t size;
  };
  // The main loop's records with the reports of the MIDI link it had taken.
  struct Published {
    EngineRecords records;
    std::uint64_t midiSeen;
  };
  void carryOut(const LiveOrder& order);
  static bool pressed(void* self, MidiTarget::Kind kind, std::uint32_t* stamp);
  void stopNow();
  void playNow();
  void strike(int track);
  std::uint32_t renderSound(float* out, std::uint32_t count);
  void silence(float* out, std::uint32_t count);
  void stepBegan(std::uint64_t sample);
  void emitTicks(std::uint64_t end);
  void clockEvent(std::uint64_t sample, std::uint8_t status, std::uint8_t a = 0,
                  std::uint8_t b = 0, std::uint8_t size = 1);

  std::unique_ptr<Engine> engine_;
  SnapshotBox<Published> records_;
  Published published_;  // the main loop's: the records last handed over
  MidiLink* midi_ = nullptr;
  SpscRing<LiveOrder, kOrders> orders_;
  std::uint32_t ordersQueued_ = 0;  // the main loop's
  std::uint32_t ordersDone_ = 0;    // the render thread's
  SpscRing<StepMark, kMarks> marks_;
  SpscRing<std::int16_t, kScopeSamples> scope_;
  std::atomic<LiveSteering*> steering_{nullptr};
  std::atomic<TimelineSource*> timeline_{nullptr};
  std::atomic<double> followedBpm_{0.0};
  std::atomic<bool> followedRolling_{false};

  // The render thread's own.
  void followTimeline();
  void rollNow();
  std::uint64_t rollAt_ = ~std::uint64_t(0);  // the leading song rolls from this stream sample
  bool jumpDue_ = false;
  LiveCycle cycle_;
  TimelineSource* followed_ = nullptr;  // the source followed last cycle
  bool timelineDue_ = false;            // the source is asked before the cycle's first sample
  bool following_ = false;              // this cycle's line holds
  StepLine line_;
  StepFollower follower_;
  std::uint64_t stream_ = 0;  // stream samples rendered
  std::uint32_t blockFill_ = 0;  // engine samples of its present 2 205-sample block
  bool playing_ = true;
  // Stopped, struck: the voices sound with the step clock held; its count
  // before the hold comes back at Play.
  bool heldSounding_ = false;
  std::uint32_t heldCountdown_ = 0;
  std::uint64_t stopAt_ = ~std::uint64_t(0);  // a stop to come, at this stream sample
  std::uint64_t stoppedAt_ = 0;               // the stream sample where the sound last stopped
  std::int64_t tickFloor_ = 0;  // no tick before the sample where the sound came back, in sixths
  Strike strikes_[kStrikes];
  std::uint32_t strikeCount_ = 0, strikeNext_ = 0;
  double samples_[2205];
  std::int16_t converted_[2205];

  // The MIDI clock: six ticks a step, from each step's first sample.
  MidiClockEvent clock_[kClockEvents];
  std::uint32_t clockCount_ = 0;
  std::int64_t stepFromTop_ = 0;  // the step playing, counted from the pattern's top
  bool ticking_ = false;          // the ticks of the step playing go out
  bool clockRunning_ = false;     // Start or Continue went out, and no Stop since
  bool startDue_ = true;          // Start goes before the next tick
  bool resumeDue_ = false;        // Song Position and Continue go before the next step's first tick
  std::int64_t stepStart_ = 0;    // the step playing's first sample, in sixths
  std::int64_t stepSixths_ = 0;   // a tick's spacing in sixths: the step's length in samples
  std::uint32_t nextTick_ = 0;    // the next of its six ticks
};
