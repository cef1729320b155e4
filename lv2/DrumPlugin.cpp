// The drum machine as an LV2 instrument: one engine per instance, rendered at
// 44 100 Hz in the program's blocks of 2 205 samples, with the host's
// transport in place of the program's free-running clock.
//
// run() allocates nothing, takes no lock and touches no file: everything it
// needs is made in instantiate(), and what the state interface reads from
// another thread run() publishes through atomics.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "lv2/HostTimeline.h"
#include "lv2/PortTable.h"
#include "lv2/Protocol.h"
#include "midi/MidiResponder.h"
#include "platform/audio/RateConverter.h"
#include "output/BlockRenderer.h"
#include "output/StepFollow.h"
#include "seqfile/SequenceFile.h"

namespace {

constexpr double kFullScale = 32768.0;  // a 16-bit sample v is heard as v / 32 768
// While the host's transport stands the clock is held: the step never ends.
constexpr std::uint32_t kHeld = 0xFFFFFFFFu;

ParamRecords recordsOf(Engine& engine) {
  return {&engine.sequence, &engine.master, &engine.bassDrum, &engine.snareDrum, &engine.delay};
}

// The values of every control port, published by run() once per block for
// the state interface on another thread: a sequence count that is odd while
// the values change, so that a reader takes a set from one block only. Each
// value is stored with release after the count turned odd, and loaded with
// acquire before the count is read again: a reader that saw any new value
// sees the count moved on.
struct PublishedValues {
  std::atomic<std::uint32_t> sequence{0};
  std::atomic<float> values[kControlPortCount];

  void publish(const PortField* fields, const ParamRecords& records) {
    const std::uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kControlPortCount; ++i)
      values[i].store(readField(fields[i], records), std::memory_order_release);
    sequence.store(s + 2, std::memory_order_release);
  }
  void take(const PortField* fields, const ParamRecords& records) const {
    float copy[kControlPortCount];
    for (;;) {
      const std::uint32_t before = sequence.load(std::memory_order_acquire);
      for (std::size_t i = 0; i < kControlPortCount; ++i)
        copy[i] = values[i].load(std::memory_order_acquire);
      if ((before & 1u) == 0 && sequence.load(std::memory_order_relaxed) == before) break;
    }
    for (std::size_t i = 0; i < kControlPortCount; ++i) writeField(fields[i], records, copy[i]);
  }
};

struct Uris {
  LV2_URID atomBlank, atomObject, atomFloat, atomDouble, atomInt, atomLong, atomString;
  LV2_URID timePosition, timeFrame, timeSpeed, timeBar, timeBarBeat, timeBeat, timeBeatsPerBar,
      timeBeatsPerMinute;
  LV2_URID step, block, values, index, samples, floats, request, sequence, midiMap;
  LV2_URID midiEvent;

  explicit Uris(LV2_URID_Map* map) {
    const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    atomBlank = m(LV2_ATOM__Blank);
    atomObject = m(LV2_ATOM__Object);
    atomFloat = m(LV2_ATOM__Float);
    atomDouble = m(LV2_ATOM__Double);
    atomInt = m(LV2_ATOM__Int);
    atomLong = m(LV2_ATOM__Long);
    atomString = m(LV2_ATOM__String);
    timePosition = m(LV2_TIME__Position);
    timeFrame = m(LV2_TIME__frame);
    timeSpeed = m(LV2_TIME__speed);
    timeBar = m(LV2_TIME__bar);
    timeBarBeat = m(LV2_TIME__barBeat);
    timeBeat = m(LV2_TIME__beat);
    timeBeatsPerBar = m(LV2_TIME__beatsPerBar);
    timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
    step = m(VIMBREL_LV2_STEP);
    block = m(VIMBREL_LV2_BLOCK);
    values = m(VIMBREL_LV2_VALUES);
    index = m(VIMBREL_LV2_INDEX);
    samples = m(VIMBREL_LV2_SAMPLES);
    floats = m(VIMBREL_LV2_FLOATS);
    request = m(VIMBREL_LV2_REQUEST);
    sequence = m(VIMBREL_LV2_SEQUENCE);
    midiMap = m(VIMBREL_LV2_MIDI_MAP);
    midiEvent = m(LV2_MIDI__MidiEvent);
  }
};

// A number of any of the atom types a host may use for it.
bool atomNumber(const Uris& uris, const LV2_Atom* atom, double* out) {
  if (atom == nullptr) return false;
  if (atom->type == uris.atomFloat) *out = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
  else if (atom->type == uris.atomDouble) *out = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
  else if (atom->type == uris.atomInt) *out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
  else if (atom->type == uris.atomLong) *out = double(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
  else return false;
  return true;
}

class DrumPlugin {
 public:
  DrumPlugin(double hostRate, LV2_URID_Map* map)
      : hostRate_(hostRate), uris_(map), timeline_(hostRate) {
    engine_ = std::make_unique<Engine>();
    applyStartupDefaults(*engine_);
    scratch_ = std::make_unique<Engine>();
    lv2_atom_forge_init(&forge_, map);
    const auto& ports = controlPorts();
    const ParamRecords records = recordsOf(*engine_);
    for (std::size_t i = 0; i < kControlPortCount; ++i) {
      fields_[i] = ports[i].field;
      minimum_[i] = ports[i].minimum;
      maximum_[i] = ports[i].maximum;
      lastSeen_[i] = readField(fields_[i], records);
    }
    published_.publish(fields_, records);
    if (hostRate != kSampleRate)
      converter_ = std::make_unique<RateConverter>(kSampleRate, hostRate, &DrumPlugin::pull, this);
    leadFrames_ = converter_ ? converter_->leadFrames() : 0.0;
  }

  bool ok() const { return converter_ == nullptr || converter_->ok(); }

  void connect(std::uint32_t port, void* data) {
    if (port == kAudioOutPort) audioOut_ = static_cast<float*>(data);
    else if (port == kTimeInPort) controlIn_ = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == kNotifyOutPort) notifyOut_ = static_cast<LV2_Atom_Sequence*>(data);
    else if (port >= kFirstControlPort && port < kFirstControlPort + kControlPortCount)
      controls_[port - kFirstControlPort] = static_cast<const float*>(data);
  }

  void run(std::uint32_t frames) {
    startNotify();
    takePortsAtCycleStart();
    std::uint32_t done = 0;
    if (controlIn_ != nullptr) {
      LV2_ATOM_SEQUENCE_FOREACH(controlIn_, event) {
        const std::uint32_t at = frameInCycle(event->time.frames, frames);
        if (at > done) produce(done, at - done);
        done = at > done ? at : done;
        if (event->body.type == uris_.midiEvent) {
          controlFromMidi(&event->body);
          strikeFromMidi(&event->body);
        }
        else
          take(&event->body, double(hostFrame_ + at));
      }
    }
    if (frames > done) produce(done, frames - done);
    hostFrame_ += frames;
    if (notifyOut_ == nullptr) return;
    if (sendValues_) notifyValues(frames > 0 ? frames - 1 : 0);
    lv2_atom_forge_pop(&forge_, &notifyFrame_);
  }

  // An event's frame as a frame of this cycle: one before it or after it is
  // taken at the cycle's edge.
  static std::uint32_t frameInCycle(std::int64_t frame, std::uint32_t frames) {
    return frame < 0 ? 0u : frame > std::int64_t(frames) ? frames : std::uint32_t(frame);
  }

  // ---- State: the .seq text, the same bytes as the Save command writes.

  std::string saveText() {
    published_.take(fields_, recordsOf(*scratch_));
    return sequenceFileText(*scratch_);
  }

  void restoreText(const char* text, std::size_t size) {
    // What the text does not hold keeps its value, as with a Load.
    published_.take(fields_, recordsOf(*scratch_));
    readSequenceText(*scratch_, text, size);
    for (std::size_t i = 0; i < kControlPortCount; ++i)
      pending_[i] = readField(fields_[i], recordsOf(*scratch_));
    // Never while run() runs: a save straight after gives what was restored.
    published_.publish(fields_, recordsOf(*scratch_));
    restorePending_.store(true, std::memory_order_release);
  }

  // ---- State: the MIDI map, when there is one. A state without one
  // (absent: text null) follows none; a map that cannot be read is refused,
  // and the plug-in follows none, saying why on stderr.
  std::string saveMapText() const { return map_.empty() ? std::string() : midiMapText(map_); }

  void restoreMapText(const char* text, std::size_t size) {
    MidiMap map;
    std::string error;
    if (text != nullptr && !parseMidiMap(std::string_view(text, size), &map, &error))
      std::fprintf(stderr, "vimbrel: the state's MIDI map is refused, %s\n", error.c_str());
    map_ = map;
    mapForRun_ = map;
    mapPending_.store(true, std::memory_order_release);
  }

  const Uris& uris() const { return uris_; }

 private:
  static void pull(void* self, float* out, std::size_t count) {
    static_cast<DrumPlugin*>(self)->renderEngine(out, std::uint32_t(count));
  }

  // Frames offset .. offset + count of the output.
  void produce(std::uint32_t offset, std::uint32_t count) {
    if (audioOut_ == nullptr) return;
    outputOffset_ = offset;
    if (converter_) converter_->produce(audioOut_ + offset, count);
    else renderEngine(audioOut_ + offset, count);
  }

  // ---- The host's time, and the panel's requests.

  void take(const LV2_Atom* atom, double frame) {
    if (atom->type != uris_.atomObject && atom->type != uris_.atomBlank) return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype == uris_.request) {
      sendValues_ = true;
      return;
    }
    if (object->body.otype != uris_.timePosition) return;
    const LV2_Atom *speed = nullptr, *bar = nullptr, *barBeat = nullptr, *beat = nullptr,
                   *beatsPerBar = nullptr, *tempo = nullptr, *songFrame = nullptr;
    lv2_atom_object_get(object, uris_.timeSpeed, &speed, uris_.timeBar, &bar, uris_.timeBarBeat,
                        &barBeat, uris_.timeBeat, &beat, uris_.timeBeatsPerBar, &beatsPerBar,
                        uris_.timeBeatsPerMinute, &tempo, uris_.timeFrame, &songFrame, 0);
    HostPosition position;
    position.hasSpeed = atomNumber(uris_, speed, &position.speed);
    position.hasTempo = atomNumber(uris_, tempo, &position.tempo);
    position.hasFrame = atomNumber(uris_, songFrame, &position.frame);
    double barCount = 0, withinBar = 0, perBar = 0;
    if (atomNumber(uris_, bar, &barCount) && atomNumber(uris_, barBeat, &withinBar) &&
        atomNumber(uris_, beatsPerBar, &perBar)) {
      position.hasBeats = true;
      position.beats = barCount * perBar + withinBar;
    } else if (atomNumber(uris_, beat, &position.beats)) {
      position.hasBeats = true;
    }
    const bool wasRolling = timeline_.rolling();
    switch (timeline_.report(frame, position, double(engine_->master.bpm))) {
      case HostTimeline::Change::Jump:
        locate_ = true;
        locateFrame_ = frame;
        fromStop_ = !wasRolling;
        break;
      case HostTimeline::Change::Tempo: retime_ = true; break;
      case HostTimeline::Change::None:
      case HostTimeline::Change::Stopped: break;
    }
  }

  // ---- Played by hand, and moved by the host: at the host's cycle.

  // A note at its frame: the sound up to the frame is made, so the next
  // sample the engine renders is the stroke's first, as a lit step's.
  void strikeFromMidi(const LV2_Atom* atom) {
    const auto* bytes = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(atom));
    const int track = struckTrack(bytes, atom->size);
    if (track >= 0) strikeTrack(*engine_, track);
  }

  // The host's control ports as the cycle begins: a port moved is heard from
  // here, with the voices' rates as though a block began; none moved, the
  // engine's blocks go on as they were (the render tool's samples).
  void takePortsAtCycleStart() {
    if (mapPending_.exchange(false, std::memory_order_acquire)) {
      responder_.setMap(mapForRun_);
      responder_.resetPickups(recordsOf(*engine_));
    }
    const bool restored = takeRestore();
    if (!applyPorts() && !restored) return;
    responder_.noticeValues(recordsOf(*engine_));
    refreshVoiceRates(*engine_);
    published_.publish(fields_, recordsOf(*engine_));
  }

  // A controller's message at its frame, by the state's MIDI map: a value it
  // moves is heard from the next sample, its rates too, as the drum
  // machine's live input hears it. The host owns the control ports: a move
  // holds until the host next changes that port, which then wins.
  void controlFromMidi(const LV2_Atom* atom) {
    if (atom->size != 3) return;
    const auto* bytes = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(atom));
    MidiAction actions[MidiResponder::kMaxActions];
    const int n = responder_.respond(bytes, 3, engineSample_, recordsOf(*engine_), actions);
    for (int i = 0; i < n; ++i)
      if (actions[i].kind == MidiAction::Kind::Moved) {
        refreshVoiceRates(*engine_);
        published_.publish(fields_, recordsOf(*engine_));
        sendValues_ = true;
        return;
      }
  }

  // ---- The engine, one piece at a time.

  // The host frame at which engine sample e is heard, and the other way round.
  double hostFrameOf(double e) const { return e * hostRate_ / kSampleRate + leadFrames_; }
  double engineSampleOf(double frame) const { return (frame - leadFrames_) * kSampleRate / hostRate_; }
  // The engine sample at which step n of the host's song begins.
  std::int64_t stepStart(std::int64_t n) const {
    return std::int64_t(std::ceil(engineSampleOf(timeline_.frameOfStep(double(n))) - 1e-6));
  }
  std::uint32_t lengthFrom(std::int64_t from, std::int64_t to) const {
    const std::int64_t length = to - from;
    return length < 1 ? 1u : length > std::int64_t(kHeld) ? kHeld : std::uint32_t(length);
  }

  // Puts the step clock where the host's transport says, before the next sample.
  void followHost() {
    if (!timeline_.known()) return;  // no host time: the clock runs freely, as in the program
    if (!timeline_.rolling()) {
      locateStepClock(*engine_, engine_->running.currentStep, kHeld);
      locate_ = true;  // when it rolls again, from wherever it then is
      return;
    }
    const auto now = std::int64_t(engineSample_);
    if (locate_) {
      locate_ = retime_ = false;
      const std::int64_t n = std::int64_t(std::floor(timeline_.stepsAt(hostFrameOf(double(now))) + 1e-9));
      const int step = int(((n % kSteps) + kSteps) % kSteps);
      // The host moved to the first frame of step n, or just before it, within
      // what the converter has already read: the step begins with the next
      // sample and fires its triggers, as when the step clock enters it.
      const bool entersStep = timeline_.frameOfStep(double(n)) >= locateFrame_ - 1e-6;
      if (entersStep && step == 0 && fromStop_) startFromTop();
      if (entersStep) {
        beginStepAtNextSample(*engine_, step);
        placeFollower(n - 1);
        fixNextStepLength(*engine_, lengthFrom(now, stepStart(n + 1)));
      } else {
        // Inside step n: it becomes current without its triggers (they were
        // before the host's position), and the next step begins on time.
        locateStepClock(*engine_, step, lengthFrom(now, stepStart(n + 1)));
        placeFollower(n);
        fixNextStepLength(*engine_, lengthFrom(stepStart(n + 1), stepStart(n + 2)));
      }
    } else if (retime_) {
      retime_ = false;
      // The program's rule: the step playing keeps its place and ends on the
      // host's new line, and the one after it takes the line's length.
      const HostLine line{this};
      const StepClockSetting set = followLine(
          follow_, line, now, {engine_->running.currentStep, engine_->running.samplesToNextStep},
          false, kJumpSamples);
      locateStepClock(*engine_, set.step, lengthFrom(0, std::int64_t(set.samplesToNextStep)));
      const std::int64_t begins = now + std::int64_t(set.samplesToNextStep) - 1;
      fixNextStepLength(*engine_, lengthFrom(begins, stepStart(follow_.step + 2)));
    }
  }

  // The host's song as a line of steps over engine samples, for the one rule
  // by which the step clock keeps to a clock outside.
  struct HostLine {
    const DrumPlugin* plugin;
    std::int64_t stepStart(std::int64_t n) const { return plugin->stepStart(n); }
    std::int64_t stepAt(std::int64_t e) const {
      return std::int64_t(std::floor(plugin->timeline_.stepsAt(plugin->hostFrameOf(double(e))) + 1e-9));
    }
  };
  // How far the clock may be off the host's line before it jumps: 10 ms.
  static constexpr std::int64_t kJumpSamples = 441;

  // The host moved the transport and the clock was put on its song step n.
  void placeFollower(std::int64_t n) {
    follow_.locked = true;
    follow_.jumped = true;
    follow_.step = n;
    follow_.patternStep = engine_->running.currentStep;
  }

  // A step began: the one after it takes the host's length.
  void stepBegan() {
    follow_.step += patternStepOf(engine_->running.currentStep - follow_.patternStep);
    follow_.patternStep = engine_->running.currentStep;
    fixNextStepLength(*engine_, lengthFrom(stepStart(follow_.step + 1), stepStart(follow_.step + 2)));
  }

  // A roll from a stop at the pattern's top starts from one running state,
  // whatever played before and however long the transport stood, so that two
  // exports of a song from its start are the same samples: the voices, the
  // noise and the echoes as a fresh engine has them, and a fresh block, whose
  // first sample then begins step 1 with its strokes.
  void startFromTop() {
    engine_->running = kRunningStart;
    clearDelayLine(engine_->delayLine);
    engine_->nextStepLength = 0;
    blockFill_ = 0;
  }

  void startBlock() {
    const bool restored = takeRestore();
    if (applyPorts() || restored) responder_.noticeValues(recordsOf(*engine_));
    refreshVoiceRates(*engine_);
    published_.publish(fields_, recordsOf(*engine_));
    blockFill_ = 0;
  }

  // A state restored since the last look; true when one was taken.
  bool takeRestore() {
    if (restorePending_.exchange(false, std::memory_order_acquire)) {
      // The restored state stands over the ports as they are now: a host
      // restores its own port values with the state, and those are what the
      // ports held when it saved, which a restore before it never told them.
      // Only a port moved from here on changes a value again.
      const ParamRecords records = recordsOf(*engine_);
      for (std::size_t i = 0; i < kControlPortCount; ++i) {
        writeField(fields_[i], records, pending_[i]);
        if (controls_[i] != nullptr) lastSeen_[i] = *controls_[i];
      }
      sendValues_ = true;
      return true;
    }
    return false;
  }

  // Ports the host or the panel changed since they were last taken; an
  // unchanged port leaves its field alone, so that a restored state stands.
  // True when one moved.
  bool applyPorts() {
    const ParamRecords records = recordsOf(*engine_);
    bool moved = false;
    for (std::size_t i = 0; i < kControlPortCount; ++i) {
      if (controls_[i] == nullptr) continue;
      const float value = *controls_[i];
      if (std::memcmp(&value, &lastSeen_[i], sizeof value) == 0) continue;
      lastSeen_[i] = value;
      if (!std::isfinite(value)) continue;  // the last finite value stays
      writeField(fields_[i], records, heldToRange(i, value));
      moved = true;
    }
    return moved;
  }

  // A port's value within the port's declared range, outside it at its end.
  float heldToRange(std::size_t i, float value) const {
    return value < minimum_[i] ? minimum_[i] : value > maximum_[i] ? maximum_[i] : value;
  }

  void renderEngine(float* out, std::uint32_t count) {
    while (count > 0) {
      followHost();
      if (blockFill_ == 0 || blockFill_ == kBlockSamples) startBlock();
      std::uint32_t piece = kBlockSamples - blockFill_;
      if (piece > count) piece = count;
      const bool locked = timeline_.known() && timeline_.rolling();
      // Up to and with the first sample of the next step, which then takes the next length.
      const std::uint64_t toNextStep = std::uint64_t(samplesLeftInStep(*engine_)) + 1;
      const bool stepBegins = locked && toNextStep <= piece;
      if (stepBegins) piece = std::uint32_t(toNextStep);
      renderSamples(*engine_, samples_, piece);
      convertSamples(samples_, block_ + blockFill_, piece, engine_->master.volume);
      for (std::uint32_t i = 0; i < piece; ++i) out[i] = float(block_[blockFill_ + i] / kFullScale);
      blockFill_ += piece;
      engineSample_ += piece;
      out += piece;
      count -= piece;
      if (stepBegins) {
        stepBegan();
      }
      if (engine_->running.currentStep != shownStep_) {
        shownStep_ = engine_->running.currentStep;
        notifyStep();
      }
      if (blockFill_ == kBlockSamples) notifyBlock();
    }
  }

  // ---- News for the panel.

  void startNotify() {
    if (notifyOut_ == nullptr) return;
    const std::uint32_t capacity = notifyOut_->atom.size;
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(notifyOut_), capacity);
    lv2_atom_forge_sequence_head(&forge_, &notifyFrame_, 0);
  }

  std::int64_t eventFrame() const { return outputOffset_; }

  void notifyStep() {
    if (notifyOut_ == nullptr) return;
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_frame_time(&forge_, eventFrame())) return;
    if (!lv2_atom_forge_object(&forge_, &frame, 0, uris_.step)) return;
    lv2_atom_forge_key(&forge_, uris_.index);
    lv2_atom_forge_int(&forge_, shownStep_);
    lv2_atom_forge_pop(&forge_, &frame);
  }

  void notifyBlock() {
    if (notifyOut_ == nullptr) return;
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_frame_time(&forge_, eventFrame())) return;
    if (!lv2_atom_forge_object(&forge_, &frame, 0, uris_.block)) return;
    std::int32_t wide[kBlockSamples];
    for (std::uint32_t i = 0; i < kBlockSamples; ++i) wide[i] = block_[i];
    lv2_atom_forge_key(&forge_, uris_.samples);
    lv2_atom_forge_vector(&forge_, sizeof(std::int32_t), uris_.atomInt, kBlockSamples, wide);
    lv2_atom_forge_pop(&forge_, &frame);
  }

  void notifyValues(std::uint32_t at) {
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_frame_time(&forge_, at)) return;
    if (!lv2_atom_forge_object(&forge_, &frame, 0, uris_.values)) return;
    float values[kControlPortCount];
    const ParamRecords records = recordsOf(*engine_);
    for (std::size_t i = 0; i < kControlPortCount; ++i) values[i] = readField(fields_[i], records);
    lv2_atom_forge_key(&forge_, uris_.floats);
    lv2_atom_forge_vector(&forge_, sizeof(float), uris_.atomFloat, kControlPortCount, values);
    lv2_atom_forge_pop(&forge_, &frame);
    sendValues_ = false;
  }

  double hostRate_;
  Uris uris_;
  HostTimeline timeline_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Engine> scratch_;  // the state interface's, never run()'s
  std::unique_ptr<RateConverter> converter_;
  double leadFrames_ = 0;  // host frames of silence before the engine's first sample
  LV2_Atom_Forge forge_;
  LV2_Atom_Forge_Frame notifyFrame_;

  float* audioOut_ = nullptr;
  const LV2_Atom_Sequence* controlIn_ = nullptr;
  LV2_Atom_Sequence* notifyOut_ = nullptr;
  const float* controls_[kControlPortCount] = {};
  PortField fields_[kControlPortCount];
  float minimum_[kControlPortCount];  // each port's declared range
  float maximum_[kControlPortCount];
  float lastSeen_[kControlPortCount];

  PublishedValues published_;
  float pending_[kControlPortCount] = {};
  std::atomic<bool> restorePending_{false};
  bool sendValues_ = false;

  MidiMap map_;        // the state's: restore writes it, save reads it
  MidiMap mapForRun_;  // handed to run() when mapPending_ is set
  std::atomic<bool> mapPending_{false};
  MidiResponder responder_;  // run()'s

  std::uint64_t engineSample_ = 0;  // the next engine sample to render
  std::uint64_t hostFrame_ = 0;     // the host frame at the start of this run()
  std::uint32_t outputOffset_ = 0;  // where in this run() the frames being made go
  StepFollowState follow_;  // the host's step the engine is in, while rolling
  bool locate_ = true;
  double locateFrame_ = 0;    // the host frame of the report that moved the transport
  bool fromStop_ = false;     // that move started the transport
  bool retime_ = false;
  int shownStep_ = -1;
  std::uint32_t blockFill_ = 0;  // samples of the current block rendered so far
  double samples_[kBlockSamples];
  std::int16_t block_[kBlockSamples];
};

// ---- The LV2 entry points.

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
      map = static_cast<LV2_URID_Map*>(features[i]->data);
  if (map == nullptr || !(rate > 0)) return nullptr;
  auto* plugin = new (std::nothrow) DrumPlugin(rate, map);
  if (plugin != nullptr && !plugin->ok()) {
    delete plugin;
    return nullptr;
  }
  return plugin;
}

void connectPort(LV2_Handle instance, std::uint32_t port, void* data) {
  static_cast<DrumPlugin*>(instance)->connect(port, data);
}

void run(LV2_Handle instance, std::uint32_t frames) {
  static_cast<DrumPlugin*>(instance)->run(frames);
}

void cleanup(LV2_Handle instance) { delete static_cast<DrumPlugin*>(instance); }

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store,
                      LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const*) {
  auto* plugin = static_cast<DrumPlugin*>(instance);
  const std::string text = plugin->saveText();
  const LV2_State_Status saved =
      store(handle, plugin->uris().sequence, text.c_str(), text.size() + 1,
            plugin->uris().atomString, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  const std::string map = plugin->saveMapText();
  if (saved != LV2_STATE_SUCCESS || map.empty()) return saved;
  return store(handle, plugin->uris().midiMap, map.c_str(), map.size() + 1,
               plugin->uris().atomString, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const*) {
  auto* plugin = static_cast<DrumPlugin*>(instance);
  std::size_t size = 0;
  std::uint32_t type = 0, flags = 0;
  const void* value = retrieve(handle, plugin->uris().sequence, &size, &type, &flags);
  if (value == nullptr || type != plugin->uris().atomString) return LV2_STATE_ERR_NO_PROPERTY;
  const auto* text = static_cast<const char*>(value);
  // The string's own terminating zero is not part of the file.
  if (size > 0 && text[size - 1] == '\0') --size;
  plugin->restoreText(text, size);
  const void* map = retrieve(handle, plugin->uris().midiMap, &size, &type, &flags);
  if (map == nullptr || type != plugin->uris().atomString) {
    plugin->restoreMapText(nullptr, 0);
  } else {
    const auto* mapText = static_cast<const char*>(map);
    if (size > 0 && mapText[size - 1] == '\0') --size;
    plugin->restoreMapText(mapText, size);
  }
  return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri) {
  static const LV2_State_Interface state = {save, restore};
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {VIMBREL_LV2_URI, instantiate, connectPort, nullptr, run,
                                    nullptr,         cleanup,     extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
