// The drum machine's own engine and the calls that work on it. In a file of
// its own, so that a program with engines of its own (the plug-in, its panel)
// links none of it: a static library brings in an object only when it is used.
#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"

Engine globalEngine;

void refreshVoiceRates() { refreshVoiceRates(globalEngine); }

double renderSample() { return renderSample(globalEngine); }

void renderSamples(double* out, std::uint32_t count) { renderSamples(globalEngine, out, count); }
