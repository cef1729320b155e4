// panel-demo: a panel laid out like the drum machine's window (its sections and controls), for
// reviewing the look and trying the controls without the audio engine.
//
//   vimbrel_panel_demo FILE.png [--edit]   saves the window as a PNG and exits
//                                          (--edit: with layout editing on)
//   vimbrel_panel_demo --run               opens the window until it is closed; space
//                                          toggles layout editing, ` prints placements
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/panel/Panel.h"
#include "platform/panel/PanelImage.h"

namespace {

PnHandle panel = nullptr;
int editing = 0;

// The values behind the controls. build() hands out the addresses of these fields, so the object
// has to stay in place for as long as the panel lives, which static storage ensures.
struct State {
  int steps[32][4] = {};
  float blend[32] = {};
  int enable[4] = {1, 1, 1, 0};
  float gain[4] = {0.8f, 0.6f, 0.35f, 0.5f};
  float volume = 0.7f;
  float bpm = 120.0f;
  // The order is that of the `field` numbers in build(): 0 and 1 pitch, 2 oscillator blend, 3 and
  // 4 the amplitude and frequency decays, 5 and 6 cutoff. The snare's array follows it too.
  float bd[7] = {0.25f, 0.4f, 0.5f, 0.03125f, 0.03125f, 1.0f, 1.0f};
  float bdReso = 0.0f;
  float sd[7] = {0.5f, 0.6f, 0.3f, 0.2f, 0.1f, 0.7f, 0.45f};
  float sdReso = 0.3f;
  float delay = 0.375f;
  float feedback = 0.45f;
} state;

void onKey(void* user, int repeat, int character, std::uint32_t modifiers) {
  // The user pointer is the address of the global handle, not the handle itself.
  PnHandle p = *static_cast<PnHandle*>(user);
  std::printf("key repeat=%d character=%d modifiers=%u\n", repeat, character, modifiers);
  std::fflush(stdout);
  // Repeats are printed but go no further; otherwise holding space down would keep flipping the
  // edit mode.
  if (repeat) return;
  // Only the low byte is compared, so higher bits in the character do not stop a match.
  if ((character & 0xff) == ' ') {
    editing = !editing;
    PnEditLayout(p, editing);
  } else if ((character & 0xff) == '`') {
    // Static, to keep an array of this size off the stack.
    static PnPlacement records[2048];
    const unsigned n = PnEditGetPlacement(p, 2048, records);
    // Each record is printed as a braced initialiser in the order name, x, y, width, height, so
    // the output can be pasted into a C++ table of placements.
    for (unsigned i = 0; i < n; ++i)
      std::printf("{\"%s\", %d, %d, %d, %d},\n", records[i].name, records[i].x, records[i].y,
                  records[i].width, records[i].height);
    std::fflush(stdout);
  }
}

void onButton(void* user) {
  // The user pointer is the caption that build() passed, a string literal, so it stays valid for
  // the whole run.
  std::printf("button %s\n", static_cast<const char*>(user));
  std::fflush(stdout);
}

std::vector<PnPlacement> placements;
std::vector<std::string> names;  // keeps the names of the placements alive

// Queues a position for the control called `name`. The name pointer stays null for now: a growing
// `names` may move its strings, and pointers taken earlier would dangle. Both vectors grow
// together, so entry i of one belongs to entry i of the other.
void place(const std::string& name, int x, int y, int w, int h) {
  names.push_back(name);
  placements.push_back({nullptr, x, y, w, h});
}

// Needs the panel to exist already. Controls are added one by one, while their positions are only
// collected and then applied in one call at the end, so the two need not be in the same order.
void build() {
  char n[32], t[32];
  PnAddSection(panel, "seqSection", "Sequence");
  place("seqSection", 4, 28, 868, 108);
  for (int s = 0; s < 32; ++s) {
    // Steps are 26 apart with 4 more after each group of four: step 5 is at 8 + 130 + 4 = 142, and
    // step 31 at 8 + 806 + 28 = 842, ending at 866, inside the section's right edge of 872.
    const int x = 8 + 26 * s + 4 * (s / 4);
    std::snprintf(n, sizeof n, "seq%02d", s);
    std::snprintf(t, sizeof t, "%d", s + 1);
    PnAddLabel(panel, n, t);
    place(n, x, 44, 24, 10);
    for (int tr = 0; tr < 4; ++tr) {
      // Track 0 gets every fourth step from 0 to 28, plus the last one, 31.
      if (tr == 0 && (s % 4 == 0 || s == 31)) state.steps[s][0] = 1;
      std::snprintf(n, sizeof n, "seq%d-%02d", tr, s);
      PnAddCheckButton(panel, n, &state.steps[s][tr]);
      place(n, x, 56 + 12 * tr, 24, 12);
    }
    std::snprintf(n, sizeof n, "seqKnob%02d", s);
    // The blend climbs from 0 to 1 over eight steps, then starts again at 0.
    state.blend[s] = float(s % 8) / 7.0f;
    PnAddKnob(panel, n, &state.blend[s]);
    place(n, x, 106, 24, 24);
  }
  // Of these steps only 6, 14, 22 and 30 are switched on; the others are set to 0.
  for (int s : {2, 6, 10, 14, 18, 22, 26, 30}) state.steps[s][1] = s % 8 == 6;
  for (int s = 0; s < 32; s += 2) state.steps[s][2] = 1;
  state.steps[7][3] = 1;
  PnAddSection(panel, "seqMaster", "Master");
  place("seqMaster", 876, 28, 84, 108);
  for (int i = 0; i < 4; ++i) {
    std::snprintf(n, sizeof n, "master%d", i);
    PnAddCheckButton(panel, n, &state.enable[i]);
    place(n, 882, 56 + 12 * i, 24, 12);
    std::snprintf(n, sizeof n, "gain%d", i);
    // The faders are added here with the master controls, but their positions are queued near the
    // end of build(), since they stand in the lower row.
    PnAddFader(panel, n, &state.gain[i]);
  }
  PnAddKnob(panel, "masterVolume", &state.volume);
  place("masterVolume", 910, 57, 42, 45);
  PnAddLabel(panel, "lblMasterBpm", "BPM");
  place("lblMasterBpm", 888, 112, 28, 12);
  PnAddSpinner(panel, "masterBpm", &state.bpm, 1, 300, 0);
  place("masterBpm", 920, 112, 32, 12);
  // Both drums share one layout, the snare's shifted right by 120. Sections are 116 wide, so the
  // bass drum spans 4 to 120 and the snare 124 to 240.
  for (int d = 0; d < 2; ++d) {
    const int dx = 120 * d;
    const char* p = d ? "sd" : "bd";
    const char* P = d ? "Sd" : "Bd";
    float* f = d ? state.sd : state.bd;
    std::snprintf(n, sizeof n, "%sSection", p);
    PnAddSection(panel, n, d ? "Snare Drum" : "Bass Drum");
    place(n, 4 + dx, 140, 116, 96);
    struct Item {
      const char* kind;
      const char* name;
      const char* text;
      int x, y, w, h;
      // Index into the drum's array of seven. Labels carry -1, which is never used as an index; 7
      // stands for the resonance, which is a separate field and must not reach f[].
      int field;
    };
    const Item items[] = {
        {"l", "lbl%sPitch", "Pitch", 12, 155, 39, 10, -1},
        {"k", "%sPitchA", "", 8, 167, 24, 24, 0},
        {"k", "%sPitchB", "", 32, 167, 24, 24, 1},
        {"l", "lbl%sWave", "Wave", 56, 155, 28, 10, -1},
        {"k", "%sOscBlend", "", 58, 167, 24, 24, 2},
        {"l", "lbl%sDecay", "Decay A/F", 56, 191, 52, 10, -1},
        {"k", "%sAmpDecay", "", 58, 203, 24, 24, 3},
        {"k", "%sFreqDecay", "", 82, 203, 24, 24, 4},
        {"l", "lbl%sCutoff", "Cutoff", 12, 191, 36, 10, -1},
        {"k", "%sCutoffA", "", 8, 203, 24, 24, 5},
        {"k", "%sCutoffB", "", 32, 203, 24, 24, 6},
        {"l", "lbl%sReso", "Reso", 90, 155, 24, 10, -1},
        {"k", "%sReso", "", 90, 167, 24, 24, 7},
    };
    for (const Item& it : items) {
      // Label names take the capitalised prefix and knob names the lower-case one, giving
      // lblBdPitch but bdPitchA. A leading 'l' tells them apart, as the knob patterns start with
      // '%'.
      std::snprintf(n, sizeof n, it.name, it.name[0] == 'l' ? P : p);
      if (it.kind[0] == 'l')
        PnAddLabel(panel, n, it.text);
      else
        PnAddKnob(panel, n, it.field == 7 ? (d ? &state.sdReso : &state.bdReso) : &f[it.field]);
      place(n, it.x + dx, it.y, it.w, it.h);
    }
  }
  PnAddSection(panel, "delaySection", "Delay");
  place("delaySection", 244, 140, 91, 52);
  PnAddLabel(panel, "lblDelay", "Delay");
  place("lblDelay", 248, 153, 35, 10);
  PnAddKnob(panel, "delay", &state.delay);
  place("delay", 252, 164, 24, 24);
  PnAddLabel(panel, "lblFeedback", "Feedback");
  place("lblFeedback", 288, 153, 44, 10);
  PnAddKnob(panel, "feedback", &state.feedback);
  place("feedback", 296, 164, 24, 24);
  PnAddOscilloscope(panel, "oscilloscope");
  place("oscilloscope", 644, 140, 228, 100);
  PnAddButton(panel, "btnLoad", "Load", onButton, const_cast<char*>("Load"));
  place("btnLoad", 892, 164, 52, 24);
  PnAddButton(panel, "btnSave", "Save", onButton, const_cast<char*>("Save"));
  place("btnSave", 892, 188, 52, 24);
  for (int i = 0; i < 4; ++i) {
    std::snprintf(n, sizeof n, "gain%d", i);
    place(n, 548 + 24 * i, 140, 17, 101);
  }
  // From here on `names` no longer grows, so the pointers into its strings stay good.
  for (std::size_t i = 0; i < placements.size(); ++i) placements[i].name = names[i].c_str();
  PnPlaceControls(panel, unsigned(placements.size()), placements.data());
}

// A decaying kick-like block, as the output stage would stream it.
void streamBlock(unsigned block) {
  // 2205 samples are 50 ms at 44 100 Hz, the interval at which main() sends blocks.
  std::int16_t samples[2205];
  for (int i = 0; i < 2205; ++i) {
    // t counts samples since the kick began and runs on across five blocks, 0 to 11024, so the
    // kick restarts every 250 ms.
    const double t = (block % 5) * 2205 + i;
    const double env = std::exp(-t / 3000.0);
    // The kick's frequency factor sinks from 255 towards 55. The quiet 1300 Hz tone makes exactly
    // 325 cycles in 11025 samples, so it does not jump when t restarts. The sum stays within 0.85,
    // at most about 27852 after scaling, which fits 16 bits.
    const double s =
        0.8 * env * std::sin(2 * M_PI * (55.0 + 200.0 * std::exp(-t / 600.0)) * t / 44100.0) +
        0.05 * std::sin(2 * M_PI * 1300.0 * t / 44100.0);
    samples[i] = std::int16_t(std::lround(s * 32767));
  }
  PnOscilloscopeStream(panel, "oscilloscope", 2205, samples);
}

}  // namespace

int main(int argc, char** argv) {
  const bool run = argc > 1 && std::strcmp(argv[1], "--run") == 0;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.png [--edit] | --run\n", argv[0]);
    return 2;
  }
  // &panel is passed before the handle is assigned; onKey reads through it only when a key
  // arrives.
  panel = PnCreate("Vimbrel 2 - The Sequencer", onKey, &panel);
  if (!panel) return 1;
  build();
  // One block up front gives the oscilloscope data for the saved image too.
  streamBlock(0);
  if (!run) {
    if (argc > 2 && std::strcmp(argv[2], "--edit") == 0) PnEditLayout(panel, 1);
    PnAdvanceAll(0);
    // The result is kept so that the panel is destroyed whether or not the save worked.
    const bool ok = PnSaveImage(panel, argv[1]);
    PnDestroy(panel);
    if (!ok) std::fprintf(stderr, "could not write %s\n", argv[1]);
    return ok ? 0 : 1;
  }
  unsigned block = 0;
  auto next = std::chrono::steady_clock::now();
  while (PnAdvanceAll(0)) {
    if (std::chrono::steady_clock::now() >= next) {
      streamBlock(++block);
      // The due time moves on from the last due time, not from now, so small delays do not add up.
      // After a stall, one block goes out per pass until the schedule is caught up.
      next += std::chrono::milliseconds(50);
    }
    // A short sleep keeps the loop from taking a whole core while the panel is still advanced
    // often.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("closed; bpm=%g volume=%g\n", double(state.bpm), double(state.volume));
  PnDestroy(panel);
  return 0;
}
