// Turns the engine's samples into 16-bit blocks in the looping output ring.
#include "output/BlockRenderer.h"

#include <cassert>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/Lanes.h"
#include "engine/SampleEngine.h"
#include "midi/MidiResponder.h"
#include "output/DelayLine.h"
#include "output/OutputScheduler.h"


namespace {
// Scale 32 767, not 32 768: full scale gives +-32 767, and -32 768 only below
// it. A NaN takes the top, and the truncation is toward zero. Written once for
// one sample and for four side by side.
template <typename D>
inline auto convertedSample(D sample, D volume) {
  using F = decltype(narrow(sample));
  const F v = narrow((volume * sample) * D(32767.0));
  return greaterOf(lesserOf(v, F(32767.0f)), F(-32768.0f));
}
}  // namespace

std::int16_t convertSample(double sample, float volume) {
  return static_cast<std::int16_t>(convertedSample(sample, double(volume)));
}

void convertSamples(const double* samples, std::int16_t* out, std::uint32_t count, float volume,
                    bool lanes) {
  std::uint32_t i = 0;
  const Double4 volumes{double(volume)};
  if (lanes)
    for (const std::uint32_t end = count & ~3u; i < end; i += 4)
      storeTruncated(out + i, convertedSample(loadDoubles4(samples + i), volumes));
  for (; i < count; ++i) out[i] = convertSample(samples[i], volume);
}

// The engine's next block, converted at the volume of the block.
void renderConverted(Engine& engine, std::int16_t* block) {
  // Nothing changes a parameter during a block, so the engine renders it in one go.
  double samples[kBlockSamples];
  renderSamples(engine, samples, kBlockSamples);
  convertSamples(samples, block, kBlockSamples, engine.master.volume,
                 engine.fastForms.on(kConvertLanes));
}

void renderNextBlock(Engine& engine, std::int16_t* block) {
  refreshVoiceRates(engine);
  renderConverted(engine, block);
}

void renderNextBlock(Engine& engine, std::int16_t* block, const Stroke* strokes,
                     std::size_t count) {
  refreshVoiceRates(engine);
  // The block in pieces between the strokes: the engine renders a block in
  // any pieces to the same samples while no record changes.
  double samples[kBlockSamples];
  std::uint32_t done = 0;
  for (std::size_t i = 0; i <= count; ++i) {
    const std::uint32_t to = i < count ? std::uint32_t(strokes[i].sample) : kBlockSamples;
    assert(to >= done && to <= kBlockSamples && "strokes in order, within the block");
    if (to > done) renderSamples(engine, samples + done, to - done);
    done = to;
    if (i < count) strikeTrack(engine, strokes[i].track);
  }
  convertSamples(samples, block, kBlockSamples, engine.master.volume,
                 engine.fastForms.on(kConvertLanes));
}

void renderNextBlock(Engine& engine, std::int16_t* block, const TimedMidi* messages,
                     std::size_t count, MidiResponder& responder) {
  refreshVoiceRates(engine);
  double samples[kBlockSamples];
  std::uint32_t done = 0, converted = 0;
  const auto convertUpTo = [&](std::uint32_t to, float volume) {
    convertSamples(samples + converted, block + converted, to - converted, volume,
                   engine.fastForms.on(kConvertLanes));
    converted = to;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t to = std::uint32_t(messages[i].sample);
    assert(to >= done && to < kBlockSamples && "messages in order, within the block");
    if (to > done) renderSamples(engine, samples + done, to - done);
    done = to;
    const float volume = engine.master.volume;  // what the samples so far were rendered at
    MidiAction actions[MidiResponder::kMaxActions];
    const int n = responder.respond(messages[i].bytes, 3, messages[i].sample,
                                    paramRecords(engine), actions);
    for (int k = 0; k < n; ++k)
      if (actions[k].kind == MidiAction::Kind::Moved) {
        convertUpTo(done, volume);
        refreshVoiceRates(engine);
        break;
      }
    if (messages[i].track >= 0) strikeTrack(engine, messages[i].track);
  }
  if (done < kBlockSamples) renderSamples(engine, samples + done, kBlockSamples - done);
  convertUpTo(kBlockSamples, engine.master.volume);
}
