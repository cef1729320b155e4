// The time to repaint the drum machine's whole window, at its own size and zoomed to
// twice it, and one frame of the playing panel (QT_QPA_PLATFORM=offscreen unless set:
// the raster painting, without a display server).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "panel/ControlPlacements.h"
#include "panel/ControlSet.h"
#include "panel/PanelHandle.h"
#include "platform/panel/PanelWidgets.h"

namespace {

void ignoreKeys(void*, int, int, std::uint32_t) {}

PnHandle startPanel() {
  panelHandle = PnCreate("Vimbrel 2 - The Sequencer", ignoreKeys, &panelHandle);
  addControls(panelHandle);
  setBassDrumStartValues();
  PnPlaceControls(panelHandle, kControlCount, controlPlacements.data());
  std::int16_t block[kBlockSamples];
  for (int b = 0; b < 10; ++b) renderNextBlock(block);
  PnOscilloscopeStream(panelHandle, "oscilloscope", kBlockSamples, block);
  for (int i = 0; i < 5; ++i) PnAdvanceAll(0);
  return panelHandle;
}

// state.range(0): the zoom, in percent of the panel's own size.
void wholeWindowRepaint(benchmark::State& state) {
  PnHandle panel = panelHandle ? panelHandle : startPanel();
  const double zoom = state.range(0) / 100.0;
  panel->window->resize(int(960 * zoom), int(241 * zoom));
  for (int i = 0; i < 5; ++i) PnAdvanceAll(0);
  // Every control painted as for the screen, into an image of the window's pixels.
  QImage pixels(panel->window->size() * panel->window->devicePixelRatioF(), QImage::Format_RGB32);
  pixels.setDevicePixelRatio(panel->window->devicePixelRatioF());
  for (auto _ : state) {
    panel->window->render(&pixels);
    benchmark::DoNotOptimize(pixels.constBits());
  }
  state.counters["zoom"] = panel->zoom;
}
BENCHMARK(wholeWindowRepaint)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The running light's cost per step: the two labels whose mark changes.
void runningLightStep(benchmark::State& state) {
  PnHandle panel = panelHandle ? panelHandle : startPanel();
  panel->window->resize(1920, 482);
  for (int i = 0; i < 5; ++i) PnAdvanceAll(0);
  unsigned step = 0;
  char label[8];
  for (auto _ : state) {
    std::snprintf(label, sizeof label, "seq%02u", step++ % 32);
    PnHighlight(panel, label);
    PnAdvanceAll(0);  // the repaint of what changed
  }
}
BENCHMARK(runningLightStep)->Unit(benchmark::kMicrosecond);

// One pass of the playing app's panel side at the default window size: a new block on
// the oscilloscope, the running light moving every third frame as at 125 bpm, and the
// repaint and the hand-over to the display. Run on a display (QT_QPA_PLATFORM=xcb under
// Xvfb) to include the window system's share.
// state.range(0): the pause before each frame in milliseconds. The playing app paints
// after 50 ms asleep, when little of its code and data is still in the caches; the
// time is then the thread's own CPU time for the frame.
void playingFrame(benchmark::State& state) {
  PnHandle panel = panelHandle ? panelHandle : startPanel();
  panel->window->resize(960, 241);
  for (int i = 0; i < 5; ++i) PnAdvanceAll(0);
  auto* scope = dynamic_cast<vimbrel::panel::Oscilloscope*>(panel->byName.at("oscilloscope"));
  std::vector<std::int16_t> blocks(std::size_t(kBlockSamples) * 32);
  for (int b = 0; b < 32; ++b) renderNextBlock(&blocks[std::size_t(b) * kBlockSamples]);
  const auto pause = std::chrono::milliseconds(state.range(0));
  unsigned frame = 0;
  char label[8];
  for (auto _ : state) {
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    scope->stream(kBlockSamples, &blocks[std::size_t(frame % 32) * kBlockSamples]);
    if (frame % 3 == 0) {
      std::snprintf(label, sizeof label, "seq%02u", frame / 3 % 32);
      PnHighlight(panel, label);
    }
    ++frame;
    PnAdvanceAll(0);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    state.SetIterationTime(double(end.tv_sec - start.tv_sec) +
                           double(end.tv_nsec - start.tv_nsec) * 1e-9);
  }
}
BENCHMARK(playingFrame)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(playingFrame)->Arg(50)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  startPanel();
  benchmark::RunSpecifiedBenchmarks();
  PnDestroy(panelHandle);
  return 0;
}
