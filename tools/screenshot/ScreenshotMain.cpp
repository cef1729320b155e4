// vimbrel-screenshot: draws the drum machine's window as it looks after start-up, with a beat on
// the scope, to a PNG.
#include <cstdio>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "panel/ControlPlacements.h"
#include "panel/ControlSet.h"
#include "panel/PanelHandle.h"
#include "platform/panel/PanelImage.h"

namespace {
void ignoreKeys(void*, int, int, std::uint32_t) {}

// Plays the start-up state up to just after the first bass drum, so the scope has something to
// show.
void streamABeat() {
  std::int16_t block[kBlockSamples];
  for (int b = 0; b < 10; ++b) renderNextBlock(block);
  PnOscilloscopeStream(panelHandle, "oscilloscope", kBlockSamples, block);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vimbrel-screenshot OUT.png\n");
    return 2;
  }
  panelHandle = PnCreate("Vimbrel 2 - The Sequencer", ignoreKeys, &panelHandle);
  if (panelHandle == nullptr) return 1;
  addControls(panelHandle);
  setBassDrumStartValues();
  PnPlaceControls(panelHandle, kControlCount, controlPlacements.data());
  PnAddTransport(panelHandle, nullptr, nullptr);  // shown as it starts: playing
  PnAddLink(panelHandle, nullptr, nullptr);       // and Link off
  streamABeat();
  for (int i = 0; i < 5; ++i) PnAdvanceAll(0);
  const bool saved = PnSaveImage(panelHandle, argv[1]);
  PnDestroy(panelHandle);
  if (!saved) std::fprintf(stderr, "vimbrel-screenshot: could not write %s\n", argv[1]);
  return saved ? 0 : 1;
}
