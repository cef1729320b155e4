// The once-per-block refresh of both drum voices' rates.
#include "engine/DrumVoice.h"

namespace {
void refreshDrumRates(DrumVoice& voice, const DrumParams& params, float blend) {
  // One cycle is a rise of 2, so 440 Hz gives about 0.01995 per sample.
  voice.phaseInc = float(noteToHz(blendedNote(params, blend)) * kTwoOverRateSingle);
  // Negative, as the envelope step adds it: 0.03125 s gives about -0.000726. A decay of 0 gives
  // minus infinity, which ends the envelope in one sample.
  voice.ampDecayRate = float(-1.0 / (double(params.ampDecay) * kSampleRate));
  voice.freqDecayRate = float(-1.0 / (double(params.freqDecay) * kSampleRate));
}
}  // namespace

void refreshVoiceRates(Engine& engine) {
  const float blend = engine.sequence.blend[engine.running.currentStep];
  refreshDrumRates(engine.running.bassDrumVoice, engine.bassDrum, blend);
  refreshDrumRates(engine.running.snareDrumVoice, engine.snareDrum, blend);
}
