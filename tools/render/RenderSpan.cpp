// Works out render spans from the step clock's counters and renders them block by block.
#include "tools/render/RenderSpan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/EngineState.h"
#include "engine/StepClock.h"
#include "midi/MidiResponder.h"
#include "output/BlockRenderer.h"
#include "output/LiveRenderer.h"

namespace {

// Samples from the next one to render up to the first of the next step; the
// wrapping counter reaches 0 again only after 2^32 samples when it stands at 0.
std::uint64_t samplesBeforeNextStep() {
  const std::uint64_t counter = samplesToNextStep == 0 ? 1ull << 32 : samplesToNextStep;
  return counter - 1;
}

// A loop's join is faded over its last step, but never over less than this,
// so that even the fastest tempos get a fade rather than a jump.
constexpr std::uint64_t kShortestJoin = kBlockSamples / 2;  // 25 ms

int largestStep(const std::vector<std::int16_t>& samples) {
  int largest = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    largest = std::max(largest, std::abs(int(samples[i]) - int(samples[i - 1])));
  return largest;
}

// Whether playing `tail` straight into `head` (the loop's last and first
// samples) jumps no more than the sound itself does on either side.
bool flowsIntoStart(const std::vector<std::int16_t>& head, const std::vector<std::int16_t>& tail) {
  const int join = std::abs(int(head.front()) - int(tail.back()));
  return join <= std::max(largestStep(head), largestStep(tail));
}

// Fades `tail` into `lead` (as many samples, those that led into the loop's
// start) along a smoothstep, whose slope is 0 at both ends: the first sample
// barely moves and the last is lead's own.
void fadeInto(std::vector<std::int16_t>* tail, const std::vector<std::int16_t>& lead) {
  const double length = double(tail->size());
  for (std::size_t i = 0; i < tail->size(); ++i) {
    const double t = double(i + 1) / length;
    const double weight = t * t * (3.0 - 2.0 * t);
    const double from = double((*tail)[i]);
    const double faded = from + weight * (double(lead[i]) - from);
    (*tail)[i] = std::int16_t(std::lround(faded));  // between two samples, so within range
  }
}

}  // namespace

std::uint64_t cycleSamples() { return std::uint64_t(kSteps) * stepLength(Master.bpm); }

RenderSpan plainSpan(std::uint64_t samples) {
  RenderSpan span;
  span.keptSamples = samples;
  span.firstStep = (currentStep + 1) % kSteps;
  const std::uint64_t first = samplesBeforeNextStep();
  span.firstStepSample = first;
  if (samples > first) span.stepCount = 1 + (samples - first - 1) / stepLength(Master.bpm);
  return span;
}

RenderSpan loopSpan(std::uint64_t cycles) {
  // Steps entered before step 0 comes round, that one included.
  const std::uint64_t stepsToZero = std::uint64_t(kSteps - currentStep % kSteps);
  RenderSpan span;
  span.skippedSamples = samplesBeforeNextStep() + (stepsToZero - 1) * stepLength(Master.bpm);
  span.keptSamples = cycles * cycleSamples();
  span.stepCount = cycles * kSteps;
  span.joinSamples = std::max<std::uint64_t>(stepLength(Master.bpm), kShortestJoin);
  return span;
}

namespace {

// One engine's part of a render: what it keeps aside for its loop's join.
struct JoinedRender {
  Engine* engine;
  std::vector<std::int16_t> lead, head, tail;
};

// Appends the samples of `block` (which starts at sample blockStart) that
// lie in from..to.
void keep(std::vector<std::int16_t>* into, const std::int16_t* block, std::uint64_t blockStart,
          std::uint64_t from, std::uint64_t to) {
  from = std::max(from, blockStart);
  to = std::min(to, blockStart + kBlockSamples);
  if (from < to) into->insert(into->end(), block + (from - blockStart), block + (to - blockStart));
}

}  // namespace

namespace {

// An engine rendered by the live path's own renderer, cycle by cycle of a
// block, with the messages handed in as the audio server hands them: for a
// map that binds the transport, whose presses stop and start the sound at
// their samples there (the program's own clock leading) and so must here.
class LiveBlocks {
 public:
  LiveBlocks(Engine& engine, const MidiMap& map)
      : engine_(engine), live_(std::make_unique<LiveRenderer>(engine, true)) {
    link_.publish({map, -1, 0, 0});
    live_->setMidi(&link_);
  }
  ~LiveBlocks() { engine_ = live_->engine(); }
  LiveBlocks(const LiveBlocks&) = delete;
  LiveBlocks& operator=(const LiveBlocks&) = delete;

  // The block from stream sample `first` on, with its messages (their samples counted from first).
  void render(std::int16_t* block, std::uint64_t first, const TimedMidi* messages,
              std::size_t count) {
    LiveCycle cycle;
    cycle.firstSample = first;
    live_->cycleStarts(cycle);
    events_.clear();
    for (std::size_t i = 0; i < count; ++i)
      events_.push_back({first + messages[i].sample,
                         {messages[i].bytes[0], messages[i].bytes[1], messages[i].bytes[2]},
                         3});
    live_->takeMidi(events_.data(), std::uint32_t(events_.size()));
    float out[kBlockSamples];
    live_->render(out, kBlockSamples);
    for (std::uint32_t i = 0; i < kBlockSamples; ++i)
      block[i] = std::int16_t(std::lround(out[i] * 32768.0f));  // exactly the 16-bit sample
    // What it tells a window goes nowhere.
    MidiAction report;
    while (link_.pop(&report)) {
    }
    std::int16_t scope[kBlockSamples];
    while (live_->takeScope(scope, kBlockSamples) != 0) {
    }
    StepMark mark;
    while (live_->popStepMark(&mark)) {
    }
    MidiClockEvent clock[64];
    while (live_->clockEvents(clock, 64) != 0) {
    }
  }

 private:
  Engine& engine_;
  MidiLink link_;
  std::unique_ptr<LiveRenderer> live_;
  std::vector<MidiInEvent> events_;
};

bool bindsTransport(const MidiMap& map) {
  for (MidiTarget::Kind kind :
       {MidiTarget::Kind::Play, MidiTarget::Kind::Stop, MidiTarget::Kind::PlayFromTop})
    if (map.of({kind, 0}).bound()) return true;
  return false;
}

// Both forms: with messages and responders (one for each engine), or strokes alone.
bool renderSpansWith(const RenderSpan& span, const std::vector<Engine*>& engines,
                     const std::function<bool(std::size_t, const std::int16_t*, std::size_t)>& write,
                     const std::vector<Stroke>& strokes, const std::vector<TimedMidi>& messages,
                     std::vector<MidiResponder>* responders,
                     std::vector<std::unique_ptr<LiveBlocks>>* lives = nullptr) {
  const std::uint64_t start = span.skippedSamples;
  const std::uint64_t end = start + span.keptSamples;
  // The join needs as many samples before the start as it fades over.
  const std::uint64_t join = std::min({span.joinSamples, start, span.keptSamples});
  const std::uint64_t heldFrom = end - join;  // the tail, held back until the end is known
  std::vector<JoinedRender> renders;
  for (Engine* engine : engines) renders.push_back({engine, {}, {}, {}});
  std::int16_t block[kBlockSamples];
  std::size_t nextStroke = 0, nextMessage = 0;
  std::vector<Stroke> inBlock;
  std::vector<TimedMidi> messagesInBlock;
  for (std::uint64_t rendered = 0; rendered < end; rendered += kBlockSamples) {
    inBlock.clear();
    for (; nextStroke < strokes.size() && strokes[nextStroke].sample < rendered + kBlockSamples;
         ++nextStroke)
      inBlock.push_back({strokes[nextStroke].sample - rendered, strokes[nextStroke].track});
    messagesInBlock.clear();
    for (; nextMessage < messages.size() &&
           messages[nextMessage].sample < rendered + kBlockSamples;
         ++nextMessage) {
      messagesInBlock.push_back(messages[nextMessage]);
      messagesInBlock.back().sample -= rendered;
    }
    for (std::size_t i = 0; i < renders.size(); ++i) {
      JoinedRender& render = renders[i];
      if (lives != nullptr)
        (*lives)[i]->render(block, rendered, messagesInBlock.data(), messagesInBlock.size());
      else if (responders != nullptr)
        renderNextBlock(*render.engine, block, messagesInBlock.data(), messagesInBlock.size(),
                        (*responders)[i]);
      else if (inBlock.empty())
        renderNextBlock(*render.engine, block);
      else
        renderNextBlock(*render.engine, block, inBlock.data(), inBlock.size());
      keep(&render.lead, block, rendered, start - join, start);
      keep(&render.head, block, rendered, start, start + join);
      keep(&render.tail, block, rendered, heldFrom, end);
      const std::uint64_t from = std::max(rendered, start);
      const std::uint64_t to = std::min(rendered + kBlockSamples, heldFrom);
      if (from < to && !write(i, block + (from - rendered), std::size_t(to - from))) return false;
    }
  }
  if (join == 0) return true;
  for (std::size_t i = 0; i < renders.size(); ++i) {
    JoinedRender& render = renders[i];
    if (!flowsIntoStart(render.head, render.tail)) fadeInto(&render.tail, render.lead);
    for (std::size_t at = 0; at < render.tail.size(); at += kBlockSamples)
      if (!write(i, render.tail.data() + at,
                 std::min<std::size_t>(kBlockSamples, render.tail.size() - at)))
        return false;
  }
  return true;
}

}  // namespace

bool renderSpans(const RenderSpan& span, const std::vector<Engine*>& engines,
                 const std::function<bool(std::size_t, const std::int16_t*, std::size_t)>& write,
                 const std::vector<Stroke>& strokes) {
  return renderSpansWith(span, engines, write, strokes, {}, nullptr);
}

bool renderSpans(const RenderSpan& span, const std::vector<Engine*>& engines,
                 const std::function<bool(std::size_t, const std::int16_t*, std::size_t)>& write,
                 const std::vector<TimedMidi>& messages, const std::vector<MidiMap>& maps) {
  // The transport's bindings are the same in every engine's map.
  if (!maps.empty() && bindsTransport(maps[0])) {
    std::vector<std::unique_ptr<LiveBlocks>> lives;
    for (std::size_t i = 0; i < engines.size(); ++i)
      lives.push_back(std::make_unique<LiveBlocks>(*engines[i], maps[i]));
    return renderSpansWith(span, engines, write, {}, messages, nullptr, &lives);
  }
  std::vector<MidiResponder> responders(engines.size());
  for (std::size_t i = 0; i < engines.size(); ++i) {
    responders[i].setMap(maps[i]);
    responders[i].resetPickups(paramRecords(*engines[i]));
  }
  return renderSpansWith(span, engines, write, {}, messages, &responders);
}

bool renderSpan(const RenderSpan& span,
                const std::function<bool(const std::int16_t*, std::size_t)>& write,
                const std::vector<Stroke>& strokes) {
  return renderSpans(
      span, {&globalEngine},
      [&](std::size_t, const std::int16_t* samples, std::size_t count) {
        return write(samples, count);
      },
      strokes);
}
