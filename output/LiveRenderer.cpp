// The drum machine's engine rendered in the audio server's cycle.
#include "output/LiveRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/DrumVoice.h"
#include "engine/FastForms.h"
#include "engine/SampleEngine.h"
#include "engine/StepClock.h"
#include "output/BlockRenderer.h"

namespace {
constexpr float kFullScale = 32768.0f;  // a 16-bit sample as a float in -1..1, exactly
// Stopped, the step clock's count is set this high: it never runs out while stopped.
constexpr std::uint32_t kHeld = 0xFFFFFFFFu;
constexpr std::uint64_t kNever = ~std::uint64_t(0);
constexpr std::uint32_t kTicksPerStep = 6;
}  // namespace

EngineRecords recordsOf(const Engine& engine) {
  return {engine.sequence, engine.master, engine.bassDrum, engine.snareDrum, engine.delay};
}

void applyRecords(Engine& engine, const EngineRecords& records) {
  engine.sequence = records.sequence;
  engine.master = records.master;
  engine.bassDrum = records.bassDrum;
  engine.snareDrum = records.snareDrum;
  engine.delay = records.delay;
}

LiveRenderer::LiveRenderer(const Engine& from, bool playing)
    : engine_(std::make_unique<Engine>(from)),
      records_(Published{recordsOf(from), 0}),
      published_{recordsOf(from), 0} {
  // The step the clock stands in is taken as just begun, lasting what its
  // count has left (at start-up, the start tempo's step from one sample
  // before the first, whatever the tempo loaded): its ticks from the first
  // sample heard on carry Start, as the pattern begins at its top; a tick due
  // before that sample goes with it.
  stepSixths_ = engine_->running.samplesToNextStep;
  stepStart_ = -6;
  ticking_ = true;
  playing_ = playing;
}

void LiveRenderer::setMidi(MidiLink* link) {
  midi_ = link;
  if (link != nullptr) link->startFrom(paramRecords(*engine_));
}

void LiveRenderer::publish(const Engine& engine) {
  const EngineRecords records = recordsOf(engine);
  const std::uint64_t seen = midi_ != nullptr ? midi_->taken() : 0;
  if (std::memcmp(&records, &published_.records, sizeof records) == 0 &&
      seen == published_.midiSeen)
    return;
  published_.records = records;
  published_.midiSeen = seen;
  records_.put(published_);
}

bool LiveRenderer::order(const LiveOrder& order) {
  if (!orders_.push(order)) return false;
  ++ordersQueued_;
  return true;
}

std::uint32_t LiveRenderer::takeScope(std::int16_t* out, std::uint32_t count) {
  return std::uint32_t(scope_.read(out, count));
}

// ---- The render thread.

void LiveRenderer::cycleStarts(const LiveCycle& cycle) {
  cycle_ = cycle;
  // A change from the window is heard from this cycle on: the rates too, as
  // though a block began. Unchanged records leave the block's rates alone, so
  // that the samples stay the offline render's.
  if (midi_ != nullptr) midi_->cycleStarts();
  if (records_.take()) {
    EngineRecords records = records_.current().records;
    // The controller's moves the window has not seen yet stay as they are.
    if (midi_ != nullptr)
      midi_->recordsArrive({&records.sequence, &records.master, &records.bassDrum,
                            &records.snareDrum, &records.delay},
                           records_.current().midiSeen);
    const EngineRecords now = recordsOf(*engine_);
    if (std::memcmp(&records, &now, sizeof records) != 0) {
      applyRecords(*engine_, records);
      refreshVoiceRates(*engine_);
      if (midi_ != nullptr) midi_->recordsTaken(paramRecords(*engine_));
    }
  }
  LiveOrder order;
  while (orders_.pop(&order)) {
    carryOut(order);
    ++ordersDone_;
  }
  TimelineSource* source = timeline_.load(std::memory_order_acquire);
  if (source != followed_) {
    followed_ = source;
    follower_.forget();
    if (source == nullptr) {
      followedBpm_.store(0.0, std::memory_order_relaxed);
      followedRolling_.store(false, std::memory_order_relaxed);
    }
  }
  following_ = false;
  // Asked before the cycle's first sample, once the cycle's MIDI is in.
  timelineDue_ = source != nullptr;
  if (playing_ && source == nullptr)
    if (LiveSteering* steering = steering_.load(std::memory_order_acquire)) {
      const std::uint64_t stop = steering->steer(*engine_, cycle_);
      if (stop <= stream_)
        stopNow();
      else if (stop != LiveSteering::kNoStop)
        stopAt_ = stop;
    }
  strikeCount_ = strikeNext_ = 0;
}

void LiveRenderer::carryOut(const LiveOrder& order) {
  switch (order.command) {
    case LiveCommand::kStop: {
      if (order.atNanos == 0) {
        stopNow();
        break;
      }
      // The stream sample heard at that moment; one already rendered stops at once.
      const double heard = double(cycle_.firstSample) +
                           (double(order.atNanos - cycle_.nanos) * 1e-3 - cycle_.latencyMicros) *
                               double(kSampleRate) * 1e-6;
      if (heard > double(stream_))
        stopAt_ = std::uint64_t(std::llround(heard));
      else
        stopNow();
      break;
    }
    case LiveCommand::kPlay: playNow(); break;
    case LiveCommand::kPlayFromTop:
      // What plays is cut where the top begins: a new top, as the clock counts it.
      if (clockRunning_) clockEvent(6 * stream_, kMidiStop);
      clockRunning_ = ticking_ = resumeDue_ = false;
      startDue_ = true;
      stepFromTop_ = -1;
      heldSounding_ = false;
      stopAt_ = kNever;
      playing_ = true;
      beginStepAtNextSample(*engine_, 0);
      break;
  }
}

// A controller's transport press, at its sample: the render thread's own
// while the program's clock leads, so that it lands where it was played (a
// source that leads starts and stops the sound itself, from the main loop's
// press of its button).
bool LiveRenderer::pressed(void* self, MidiTarget::Kind kind, std::uint32_t* stamp) {
  LiveRenderer& r = *static_cast<LiveRenderer*>(self);
  if (r.followed_ != nullptr || r.steering_.load(std::memory_order_acquire) != nullptr)
    return false;
  switch (kind) {
    case MidiTarget::Kind::Stop: r.carryOut({LiveCommand::kStop, 0}); break;
    case MidiTarget::Kind::Play: r.carryOut({LiveCommand::kPlay, 0}); break;
    case MidiTarget::Kind::PlayFromTop: r.carryOut({LiveCommand::kPlayFromTop, 0}); break;
    default: return false;
  }
  *stamp = r.ordersDone_;
  return true;
}

// The leading source's line for this cycle: the sound starts or stops with
// its song, and the step clock is put on the line.
void LiveRenderer::followTimeline() {
  timelineDue_ = false;
  TimelineReport report;
  if (!followed_->report(cycle_, &report)) return;
  followedBpm_.store(report.bpm, std::memory_order_relaxed);
  followedRolling_.store(report.rolling, std::memory_order_relaxed);
  line_ = lineOf(report);
  jumpDue_ = jumpDue_ || report.jumped;
  rollAt_ = kNever;
  if (!report.rolling) {
    if (report.atSample <= stream_)
      stopNow();
    else if (playing_)
      stopAt_ = report.atSample;
    follower_.forget();
    return;
  }
  stopAt_ = kNever;
  if (!playing_ || report.atSample > stream_) {
    // From a stop the song comes in at its place: a jump, at the sample it rolls from.
    if (!playing_) jumpDue_ = true;
    rollAt_ = std::max(report.atSample, stream_);
    if (playing_) following_ = true;  // until then the line already holds
    return;
  }
  rollNow();
}

// Plays (when stopped) and puts the step clock on the line at the next sample.
void LiveRenderer::rollNow() {
  rollAt_ = kNever;
  if (!playing_) playNow();
  const bool jump = jumpDue_ || !follower_.locked();
  jumpDue_ = false;
  follower_.follow(*engine_, line_, std::int64_t(stream_), jump);
  following_ = true;
  if (!follower_.jumped()) return;
  // The clock out follows the jump: from the top a new Start, elsewhere the
  // song's position and Continue at the next step.
  if (clockRunning_) clockEvent(6 * stream_, kMidiStop);
  clockRunning_ = ticking_ = false;
  stepFromTop_ = follower_.songStep();
  startDue_ = stepFromTop_ == -1;
  resumeDue_ = !startDue_;
}

void LiveRenderer::stopNow() {
  stopAt_ = kNever;
  if (!playing_) return;
  playing_ = false;
  stoppedAt_ = stream_;
  if (clockRunning_) {
    clockEvent(6 * stream_, kMidiStop);
    resumeDue_ = true;
  }
  clockRunning_ = ticking_ = false;
}

void LiveRenderer::playNow() {
  stopAt_ = kNever;
  if (playing_) return;
  playing_ = true;
  // The step in play, and its ticks still to come, are heard that much later.
  stepStart_ += 6 * std::int64_t(stream_ - stoppedAt_);
  tickFloor_ = 6 * std::int64_t(stream_);
  // The step clock carries on from the sample where the sound stopped.
  if (heldSounding_) engine_->running.samplesToNextStep = heldCountdown_;
  heldSounding_ = false;
}

void LiveRenderer::strike(int track) {
  if (!playing_ && !heldSounding_) {
    // Stopped and silent: the note sounds alone, with its echoes, on a held
    // clock; what the pattern left ringing stopped with it.
    RunningState& run = engine_->running;
    run.bassDrumVoice = kRunningStart.bassDrumVoice;
    run.snareDrumVoice = kRunningStart.snareDrumVoice;
    run.noiseVoice = kRunningStart.noiseVoice;
    run.bassDrumSine = kRunningStart.bassDrumSine;
    clearDelayLine(engine_->delayLine);
    heldCountdown_ = run.samplesToNextStep;
    run.samplesToNextStep = kHeld;
    heldSounding_ = true;
  }
  strikeTrack(*engine_, track);
}

void LiveRenderer::takeMidi(const MidiInEvent* events, std::uint32_t count) {
  if (followed_ != nullptr) followed_->takeMidi(events, count);
  for (std::uint32_t i = 0; i < count && strikeCount_ < kStrikes; ++i) {
    const MidiInEvent& e = events[i];
    const int track = struckTrack(e.bytes, std::min<std::size_t>(e.size, 3));
    const unsigned type = e.bytes[0] & 0xF0u;
    // With no map and nothing armed, the controllers are left alone (no cost).
    const bool controls = midi_ != nullptr && e.size == 3 && (type == 0xB0 || type == 0x90) &&
                          midi_->listening();
    if (track >= 0 || controls)
      strikes_[strikeCount_++] = {e.sample, track, {e.bytes[0], e.bytes[1], e.bytes[2]},
                                  controls ? std::uint8_t(3) : std::uint8_t(0)};
  }
}

void LiveRenderer::render(float* out, std::uint32_t count) {
  if (timelineDue_) followTimeline();
  while (count > 0) {
    while (strikeNext_ < strikeCount_ && strikes_[strikeNext_].sample <= stream_) {
      const Strike& s = strikes_[strikeNext_++];
      // A controller's move is heard from its sample on, its rates too.
      if (s.size != 0 &&
          midi_->respond(s.bytes, s.size, s.sample, paramRecords(*engine_), pressed, this))
        refreshVoiceRates(*engine_);
      if (s.track >= 0) strike(s.track);
    }
    if (stopAt_ <= stream_) stopNow();
    if (rollAt_ <= stream_) rollNow();
    std::uint64_t piece = count;
    if (strikeNext_ < strikeCount_) piece = std::min(piece, strikes_[strikeNext_].sample - stream_);
    if (stopAt_ != kNever) piece = std::min(piece, stopAt_ - stream_);
    if (rollAt_ != kNever) piece = std::min(piece, rollAt_ - stream_);
    std::uint32_t done;
    if (playing_ || heldSounding_) {
      done = renderSound(out, std::uint32_t(piece));
    } else {
      done = std::uint32_t(piece);
      silence(out, done);
    }
    out += done;
    count -= done;
  }
}

void LiveRenderer::silence(float* out, std::uint32_t count) {
  std::memset(out, 0, sizeof(float) * count);
  static constexpr std::int16_t kZeros[256] = {};
  for (std::uint32_t left = count; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, 256);
    scope_.write(kZeros, n);
    left -= n;
  }
  stream_ += count;
}

// Up to count samples of the engine, within its block and up to and with the
// first sample of the next step; returns how many.
std::uint32_t LiveRenderer::renderSound(float* out, std::uint32_t count) {
  Engine& engine = *engine_;
  if (blockFill_ == 0 || blockFill_ == kBlockSamples) {
    refreshVoiceRates(engine);
    blockFill_ = 0;
  }
  std::uint32_t piece = std::min(count, kBlockSamples - blockFill_);
  bool stepBegins = false;
  if (playing_) {
    const std::uint64_t toNextStep = std::uint64_t(samplesLeftInStep(engine)) + 1;
    if (toNextStep <= piece) {
      piece = std::uint32_t(toNextStep);
      stepBegins = true;
    }
  }
  renderSamples(engine, samples_, piece);
  convertSamples(samples_, converted_, piece, engine.master.volume,
                 engine.fastForms.on(kConvertLanes));
  for (std::uint32_t i = 0; i < piece; ++i) out[i] = float(converted_[i]) / kFullScale;
  scope_.write(converted_, piece);
  blockFill_ += piece;
  if (stepBegins) {
    const std::uint64_t first = stream_ + piece - 1;
    emitTicks(first);
    stepBegan(first);
  }
  stream_ += piece;
  if (playing_) emitTicks(stream_);
  return piece;
}

void LiveRenderer::stepBegan(std::uint64_t sample) {
  marks_.push({sample, engine_->running.currentStep});
  if (following_) follower_.stepBegan(*engine_, line_, std::int64_t(sample));
  ++stepFromTop_;
  stepStart_ = 6 * std::int64_t(sample);
  stepSixths_ = engine_->running.samplesToNextStep;  // the step's length, counted from its first sample
  nextTick_ = 0;
  ticking_ = true;
  if (resumeDue_) {
    // Carried on from where it stopped: the receiver is told the step, then goes on with it.
    const std::uint64_t position = std::uint64_t(stepFromTop_) & 0x3FFF;
    clockEvent(std::uint64_t(stepStart_), kMidiSongPosition, std::uint8_t(position & 0x7F),
               std::uint8_t(position >> 7), 3);
    clockEvent(std::uint64_t(stepStart_), kMidiContinue);
    resumeDue_ = false;
    clockRunning_ = true;
  }
}

void LiveRenderer::emitTicks(std::uint64_t end) {
  while (ticking_ && nextTick_ < kTicksPerStep) {
    const std::int64_t at =
        std::max<std::int64_t>(tickFloor_, stepStart_ + std::int64_t(nextTick_) * stepSixths_);
    if (at >= 6 * std::int64_t(end)) break;
    // After a stop, nothing until the next step begins (Song Position, then Continue).
    if (resumeDue_) return;
    if (startDue_) {
      clockEvent(std::uint64_t(at), kMidiStart);
      startDue_ = false;
      clockRunning_ = true;
    }
    clockEvent(std::uint64_t(at), kMidiClock);
    ++nextTick_;
  }
}

void LiveRenderer::clockEvent(std::uint64_t sixths, std::uint8_t status, std::uint8_t a,
                              std::uint8_t b, std::uint8_t size) {
  if (clockCount_ < kClockEvents) clock_[clockCount_++] = MidiClockEvent{sixths, {status, a, b}, size};
}

std::uint32_t LiveRenderer::clockEvents(MidiClockEvent* out, std::uint32_t capacity) {
  const std::uint32_t n = std::min(clockCount_, capacity);
  std::memcpy(out, clock_, sizeof(MidiClockEvent) * n);
  clockCount_ = 0;
  return n;
}

bool LiveRenderer::place(LivePlace* out) const {
  const Engine& engine = *engine_;
  // The song's step playing, kept to the pattern's: the top of the pattern is a bar's first beat.
  std::int64_t step = stepFromTop_;
  step += ((((engine.running.currentStep - step) % kSteps) + kSteps + kSteps / 2) % kSteps) - kSteps / 2;
  const double length = stepSixths_ > 0 ? double(stepSixths_) : double(stepLength(engine.master.bpm));
  const std::uint64_t at = playing_ ? stream_ : stoppedAt_;
  double into = (double(6 * std::int64_t(at)) - double(stepStart_)) / 6.0;
  into = std::clamp(into, 0.0, length);
  out->steps = double(step) + into / length;
  // The tempo actually played: the step playing's length in whole samples.
  out->samplesPerStep = length;
  out->bpm = double(kSamplesPerMinute) / (4.0 * length);
  out->playing = playing_;
  return true;
}
