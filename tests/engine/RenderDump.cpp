// Writes the raw 16-bit samples of N blocks of the start-up state (or the busy state) to stdout.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/BlockRenderer.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  resetToStartupState();
  if (argc > 2 && std::strcmp(argv[2], "busy") == 0) applyBusyState();
  std::int16_t block[kBlockSamples];
  for (int i = 0, blocks = std::atoi(argv[1]); i < blocks; ++i) {
    renderNextBlock(block);
    std::fwrite(block, sizeof block[0], kBlockSamples, stdout);
  }
  return 0;
}
