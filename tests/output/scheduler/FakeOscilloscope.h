// A stand-in for the panel's oscilloscope and running light that records every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/panel/Panel.h"

struct StreamedBlock {
  PnHandle panel;
  std::string name;
  std::vector<std::int16_t> samples;
};

// Every PnOscilloscopeStream call since the last clear, in order.
extern std::vector<StreamedBlock> streamedBlocks;
// The name of every PnHighlight call since the last clear, in order ("" for null).
extern std::vector<std::string> highlights;
