// A stand-in for the panel's oscilloscope that records every block streamed to it.
#include "tests/output/scheduler/FakeOscilloscope.h"

std::vector<StreamedBlock> streamedBlocks;

void PnOscilloscopeStream(PnHandle panel, const char* name, unsigned count,
                          const std::int16_t* samples) {
  streamedBlocks.push_back({panel, name, std::vector<std::int16_t>(samples, samples + count)});
}
