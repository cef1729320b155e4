// Which samples of the render a run keeps, worked out from the step clock, and their rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/EngineState.h"
#include "midi/MidiMap.h"
#include "output/BlockRenderer.h"

// The render always starts from the engine's present state and renders whole
// blocks, as playback does; a span says which of those samples are kept, and
// which steps begin within them.
struct RenderSpan {
  std::uint64_t skippedSamples = 0;  // rendered and dropped first
  std::uint64_t keptSamples = 0;     // then written out
  // The steps that begin within the kept samples: the first such step begins
  // at kept sample firstStepSample and plays pattern step firstStep, each
  // later one a step's length of the present tempo later and the next
  // pattern step. (At start-up the clock enters its first step after the
  // start tempo's step, whatever the tempo loaded.)
  std::uint64_t firstStepSample = 0;
  std::uint64_t stepCount = 0;
  int firstStep = 0;
  // For a loop: the samples at its end that renderSpan() may fade into those
  // before its start (see there); 0 for a plain render.
  std::uint64_t joinSamples = 0;
};

// The first `samples` samples, as the drum machine plays them from the present
// state. Step slot 0 is the step the clock stands in now, whose triggers have
// fired already (or, at start-up, never do): it is not counted as beginning.
RenderSpan plainSpan(std::uint64_t samples);

// `cycles` whole cycles of the pattern, from the next sample at which the clock
// enters step 0, at the present tempo. From start-up the samples before it are
// the first cycle, so the delay and the voices carry what the cycle before
// left, as they do at the loop's own end.
RenderSpan loopSpan(std::uint64_t cycles);

// Samples in one cycle of the pattern at the present tempo.
std::uint64_t cycleSamples();

// Renders blocks from the drum machine's engine (globalEngine) as it stands
// and hands the kept samples to `write`
// in order, in runs of at most one block. Stops with false as soon as `write`
// returns false.
//
// A loop's end must lead into its start when the file is played over and
// over. The samples just before the loop's start (the end of the cycle
// before) do; the loop's own end does too where the sound is the same each
// cycle, but not where something rings across the cycles differently (a
// long decay, fed-back echoes), and the join would click. So when the step
// from the last sample to the first is larger than every step between
// neighbours within joinSamples of the join, the last joinSamples samples are
// faded smoothly into those before the start, reaching them fully at the
// last sample; a loop that joins already is left as rendered.
//
// Strokes played by hand (a MIDI file's notes) strike the voices at their
// samples, counted from the render's first (the skipped ones included).
bool renderSpan(const RenderSpan& span,
                const std::function<bool(const std::int16_t*, std::size_t)>& write,
                const std::vector<Stroke>& strokes = {});

// renderSpan() for several engines side by side, block by block, each from
// its own present state (the span is worked out from one of them, and holds
// for those whose clocks stand alike): engine i's kept samples go to
// write(i, ...), each in order, and each loop is joined on its own.
bool renderSpans(const RenderSpan& span, const std::vector<Engine*>& engines,
                 const std::function<bool(std::size_t, const std::int16_t*, std::size_t)>& write,
                 const std::vector<Stroke>& strokes = {});

// renderSpans() with a MIDI file's messages followed by a MIDI map, as the
// live input follows them: the notes strike the voices, and each engine's own
// responder applies the controllers' moves at their samples, pickup included,
// from the engine's state as it stands. The map's Play, Stop and Play from
// the top are carried out at their samples as the live path's render thread
// carries them out while the program's own clock leads (stopped, the sound is
// silent and the step clock holds; a note then sounds alone); Link's does nothing.
// Engine i follows maps[i] (a stem's map leaves the other tracks' enables alone).
bool renderSpans(const RenderSpan& span, const std::vector<Engine*>& engines,
                 const std::function<bool(std::size_t, const std::int16_t*, std::size_t)>& write,
                 const std::vector<TimedMidi>& messages, const std::vector<MidiMap>& maps);
