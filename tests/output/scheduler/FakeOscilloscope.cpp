// A stand-in for the panel's oscilloscope and running light that records every call.
#include "tests/output/scheduler/FakeOscilloscope.h"

std::vector<StreamedBlock> streamedBlocks;

void PnOscilloscopeStream(PnHandle panel, const char* name, unsigned count,
                          const std::int16_t* samples) {
  streamedBlocks.push_back({panel, name, std::vector<std::int16_t>(samples, samples + count)});
}

std::vector<std::string> highlights;

void PnHighlight(PnHandle, const char* name) { highlights.push_back(name ? name : ""); }
