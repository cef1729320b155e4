// Renders one of the seven benchmark states offline, the fast way or the straightforward way, and
// prints a checksum of the 16-bit samples: two commands to time against each other, alternately.
//
// Usage: engine_render_states fast|reference STATE SECONDS [OFF]
//
// States from 7 on are further random states of the same kind as 1 to 6, for
// measuring on states the benchmark does not contain. OFF lists fast forms to
// switch off, their names separated by commas (see fastFormName()), or is
// "all": each form's earnings are the fast render's cost with it off, less
// that with it on.
//
// Time the two forms of one state as whole processes, alternately and pinned
// to one core (taskset -c 3 ... 300 s of audio each, several pairs), and
// count their instructions with valgrind --tool=callgrind, taking the
// difference of two lengths so that the process's start-up drops out. Both
// forms print the same checksum.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ReferenceRender.h"
#include "output/BlockRenderer.h"
#include "tests/support/BenchStates.h"

int main(int argc, char** argv) {
  const bool reference = argc >= 4 && std::strcmp(argv[1], "reference") == 0;
  if (argc < 4 || argc > 5 || (!reference && std::strcmp(argv[1], "fast") != 0)) {
    std::fprintf(stderr, "usage: engine_render_states fast|reference STATE SECONDS [OFF]\n");
    return 2;
  }
  const int state = std::atoi(argv[2]);
  const long blocks = std::atol(argv[3]) * 20;
  if (state < 0 || blocks <= 0) {
    std::fprintf(stderr, "engine_render_states: STATE is 0 or more, SECONDS above 0\n");
    return 2;
  }
  applyBenchState(state);
  if (argc == 5) {
    const std::string off = std::string(",") + argv[4] + ",";
    for (unsigned f = 0; f < kFastFormCount; ++f)
      if (off == ",all," ||
          off.find(std::string(",") + fastFormName(FastForm(f)) + ",") != std::string::npos)
        globalEngine.fastForms.set(FastForm(f), false);
  }
  std::uint64_t checksum = 14695981039346656037ull;
  std::int16_t block[kBlockSamples];
  for (long b = 0; b < blocks; ++b) {
    if (reference)
      renderReferenceBlock(block);
    else
      renderNextBlock(block);
    // Four samples a word, so that the checksum costs little beside the render.
    std::uint64_t words[(kBlockSamples + 3) / 4] = {};
    std::memcpy(words, block, sizeof block);
    for (std::uint64_t w : words) checksum = (checksum ^ w) * 1099511628211ull;
  }
  std::printf("state %d, %ld blocks: %016llx\n", state, blocks, (unsigned long long)checksum);
  return 0;
}
