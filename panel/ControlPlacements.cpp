// Where every control sits on the window: a constant table of 241 rectangles.
//
// The 192 records of the step grid follow one rule (columns 26 px apart, each
// group of four steps 4 px further right) and are generated at compile time;
// every other record is written out below.
#include "panel/ControlPlacements.h"

#include "engine/EngineState.h"
#include "panel/ControlNames.h"

namespace {

constexpr int kGridRecords = kSteps * 6;

constexpr int stepColumnX(int step) { return 8 + 26 * step + 4 * (step / 4); }

// Records 2 to 193 of the table.
constexpr std::array<PnPlacement, kGridRecords> makeGridPlacements() {
  std::array<PnPlacement, kGridRecords> grid{};
  for (int s = 0; s < kSteps; ++s) {
    const int x = stepColumnX(s);
    // Per step: the label, the check buttons of tracks 0 to 3, the knob.
    grid[6 * s] = {stepLabelName(s), x, 44, 24, 10};
    for (int t = 0; t < kTracks; ++t)
      grid[6 * s + 1 + t] = {stepCellName(t, s), x, 56 + 12 * t, 24, 12};
    grid[6 * s + 5] = {stepKnobName(s), x, 106, 24, 24};
  }
  return grid;
}

// Records 194 to 241.
// clang-format off
constexpr PnPlacement kFixedPlacements[] = {
    {"seqMaster",    876,  28,  84, 108},
    {"master0",      882,  56,  24,  12},
    {"master1",      882,  68,  24,  12},
    {"master2",      882,  80,  24,  12},
    {"master3",      882,  92,  24,  12},
    {"masterVolume", 910,  57,  42,  45},
    {"lblMasterBpm", 888, 112,  28,  12},
    {"masterBpm",    920, 112,  32,  12},
    {"bdSection",      4, 140, 116,  96},
    {"lblBdPitch",    12, 155,  39,  10},
    {"bdPitchA",       8, 167,  24,  24},
    {"bdPitchB",      32, 167,  24,  24},
    {"lblBdWave",     56, 155,  28,  10},
    {"bdOscBlend",    58, 167,  24,  24},
    {"lblBdDecay",    56, 191,  52,  10},
    {"bdAmpDecay",    58, 203,  24,  24},
    {"bdFreqDecay",   82, 203,  24,  24},
    {"lblBdCutoff",   12, 191,  36,  10},
    {"bdCutoffA",      8, 203,  24,  24},
    {"bdCutoffB",     32, 203,  24,  24},
    {"lblBdReso",     90, 155,  24,  10},
    {"bdReso",        90, 167,  24,  24},
    {"sdSection",    124, 140, 116,  96},
    {"lblSdPitch",   132, 155,  39,  10},
    {"sdPitchA",     128, 167,  24,  24},
    {"sdPitchB",     152, 167,  24,  24},
    {"lblSdWave",    176, 155,  28,  10},
    {"sdOscBlend",   178, 167,  24,  24},
    {"lblSdDecay",   176, 191,  52,  10},
    {"sdAmpDecay",   178, 203,  24,  24},
    {"sdFreqDecay",  202, 203,  24,  24},
    {"lblSdCutoff",  132, 191,  36,  10},
    {"sdCutoffA",    128, 203,  24,  24},
    {"sdCutoffB",    152, 203,  24,  24},
    {"lblSdReso",    210, 155,  24,  10},
    {"sdReso",       210, 167,  24,  24},
    {"delaySection", 244, 140,  91,  52},
    {"lblDelay",     248, 153,  35,  10},
    {"delay",        252, 164,  24,  24},
    {"lblFeedback",  288, 153,  44,  10},
    {"feedback",     296, 164,  24,  24},
    {"oscilloscope", 644, 140, 228, 100},
    {"btnLoad",      892, 164,  52,  24},
    {"btnSave",      892, 188,  52,  24},
    {"gain0",        548, 140,  17, 101},
    {"gain1",        572, 140,  17, 101},
    {"gain2",        596, 140,  17, 101},
    {"gain3",        620, 140,  17, 101},
};
// clang-format on

constexpr std::array<PnPlacement, kControlCount> makeTable() {
  std::array<PnPlacement, kControlCount> table{};
  std::size_t n = 0;
  table[n++] = {"seqSection", 4, 28, 868, 108};
  for (const PnPlacement& record : makeGridPlacements()) table[n++] = record;
  for (const PnPlacement& record : kFixedPlacements) table[n++] = record;
  return table;
}

static_assert(1 + kGridRecords + std::size(kFixedPlacements) == kControlCount,
              "every control has exactly one record");

}  // namespace

constexpr std::array<PnPlacement, kControlCount> controlPlacements = makeTable();
