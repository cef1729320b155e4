// Writes the engine's samples as the doubles they are before the 16-bit
// conversion, block by block as playback renders them, for comparing two
// builds: the conversion's truncation hides differences of a few ulps, which
// are what a fused multiply-add or a reordered sum leaves behind.
// Usage: engine_double_dump BLOCKS [busy | FILE.seq]   (raw doubles on stdout)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "seqfile/SequenceFile.h"
#include "tests/support/BusyState.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: engine_double_dump BLOCKS [busy | FILE.seq]\n", stderr);
    return 2;
  }
  applyStartupDefaults();
  if (argc == 3 && std::strcmp(argv[2], "busy") == 0) {
    applyBusyState();
  } else if (argc == 3) {
    const LoadOutcome outcome = loadSequence(argv[2]);
    if (!outcome.opened || !outcome.error.empty()) {
      std::fprintf(stderr, "engine_double_dump: cannot read \"%s\": %s\n", argv[2],
                   outcome.error.c_str());
      return 2;
    }
  }
  double samples[kBlockSamples];
  for (long b = 0, blocks = std::atol(argv[1]); b < blocks; ++b) {
    refreshVoiceRates();
    renderSamples(samples, kBlockSamples);
    if (std::fwrite(samples, sizeof samples[0], kBlockSamples, stdout) != kBlockSamples) return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
