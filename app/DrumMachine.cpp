// Start-up, the main loop and shutdown of the drum machine.
#include "app/DrumMachine.h"

#include <chrono>
#include <string>

#include "app/AppIcon.h"
#include "app/KeyCommands.h"
#include "app/LeadChoice.h"
#include "app/MidiLearn.h"
#include "app/TransportCommands.h"
#include "engine/EngineState.h"
#include "output/OutputScheduler.h"
#include "panel/ControlPlacements.h"
#include "panel/ControlSet.h"
#include "panel/PanelHandle.h"
#include "platform/dialogs/FileDialogs.h"
#include "seqfile/UnsavedChanges.h"

namespace {
constexpr char kWindowTitle[] = "Vimbrel 2 - The Sequencer";
// The installed icon and desktop entry are both named after the AppStream id.
constexpr char kIconName[] = "org.vimbrel.Vimbrel";

// Without an audio output the drum machine still runs, in real time and
// silently; someone who started it from a menu would not see the line on
// stderr, so the window says it once too. Nothing is playing, so the box may
// hold up the loop; the output is resynchronised afterwards as after a dialog.
void tellWhenThereIsNoSound() {
  if (outputProblem().empty()) return;
  pauseOutput(1);
  showMessageBox("No audio output", "Vimbrel 2 could not open an audio output (" + outputProblem() +
                                        "), so it plays silently. Everything else works as usual.");
  pauseOutput(0);
}

// While there is no sound, a small hint over the oscilloscope says so without
// holding anything up; it goes when the output comes back.
void showWhetherSoundPlays(std::string* shown) {
  if (outputProblem() == *shown) return;
  *shown = outputProblem();
  PnShowNotice(panelHandle, shown->empty() ? "" : "No sound: waiting for the audio output");
}
}  // namespace

int runDrumMachine() {
  panelHandle = PnCreate(kWindowTitle, onPanelKey, &panelHandle);
  // Without a window there is nothing to play from; the panel has said why.
  if (panelHandle == nullptr) return 1;
  PnSetIcon(panelHandle, kIconName, vimbrelIconPng, vimbrelIconPng_size);
  addControls(panelHandle);
  // The knobs show these when first drawn, so no refresh follows.
  setBassDrumStartValues();
  // Closing asks about changes made since the start, or the last Load or Save; a
  // termination signal still ends the program at once.
  rememberSavedState();
  PnSetCloseHandler(panelHandle, onCloseRequest, nullptr);
  PnPlaceControls(panelHandle, kControlCount, controlPlacements.data());
  openOutput();
  setOutputWake(&PnWake);
  // Play and stop live in the panel's own strip, beside the 241 controls.
  PnAddTransport(panelHandle, onPanelTransport, &panelHandle);
  addLeadStrips(panelHandle);
  // A controller's knobs learned from the window; nothing shows until one is.
  addMidiLearn(panelHandle);

  // Panel events first, then the output scheduler, then a wait inside the
  // next PnAdvanceAll: for a panel event, or for the device's wake when a
  // block has finished playing (from its thread), or, with no output, until
  // the block's end by the clock. The loop never spins, and a pass comes back
  // to pumpOutput as soon as a block has played, well within the ring's 200 ms.
  std::string soundHint;
  showFileState();
  int open = PnAdvanceAll(0);
  if (open != 0) tellWhenThereIsNoSound();
  auto fileShownAt = std::chrono::steady_clock::now();
  while (open != 0) {
    followLead();
    followMidi();
    pumpOutput();
    showWhetherSoundPlays(&soundHint);
    // Whether there are unsaved changes, five times a second: the panel's edits write
    // the engine's fields directly, and comparing the file's text costs microseconds.
    if (const auto now = std::chrono::steady_clock::now();
        now - fileShownAt >= std::chrono::milliseconds(200)) {
      fileShownAt = now;
      showFileState();
    }
    open = PnAdvanceAll(outputWaitMilliseconds());
  }
  closeOutput();
  closeLeads();
  PnDestroy(panelHandle);
  return 0;
}
