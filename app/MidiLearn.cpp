// The window's side of a MIDI controller: learning from the panel, each binding's words on its
// control, the controller's moves shown as moves by hand, its transport buttons pressed, and
// the MIDI map's Save and Load.
#include "app/MidiLearn.h"

#include <optional>
#include <string>
#include <vector>

#include "app/LeadChoice.h"
#include "engine/EngineValues.h"
#include "midi/MidiControl.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "panel/PanelHandle.h"
#include "platform/dialogs/FileDialogs.h"
#include "seqfile/SequenceCommands.h"

namespace {

// The strip's buttons by the names the panel learns them by, in the order of the
// transport's targets (play, stop, play from the top, Link).
constexpr const char* kStripButtons[] = {"transportPlay", "transportStop", "transportFromTop",
                                         "linkButton"};
constexpr int kStripCommands[] = {kPnPlay, kPnStop, kPnPlayFromTop, 0};

// The map file last saved or loaded this run; its dialogs start there. Nothing is kept
// beyond the run.
std::string mapPath;

bool targetOf(const char* name, MidiTarget* target) {
  const std::string n = name ? name : "";
  for (std::size_t i = 0; i < std::size(kStripButtons); ++i)
    if (n == kStripButtons[i]) {
      *target = {MidiTarget::Kind(i + 1), 0};
      return true;
    }
  return midiTargetNamed(n, target) && target->kind == MidiTarget::Kind::Value;
}

const char* panelNameOf(MidiTarget target) {
  if (target.kind == MidiTarget::Kind::Value) return kEngineValues[target.valueIndex].name;
  return kStripButtons[std::size_t(target.kind) - 1];
}

void showNote(MidiTarget target) {
  MidiControl& midi = midiControl();
  const std::string words = midi.bindingWords(target);
  const bool learning = midi.armed() && *midi.armed() == target;
  const std::string note = learning        ? std::string("Learning MIDI\u2026")
                           : words.empty() ? std::string()
                                           : "MIDI: " + words;
  PnSetControlNote(panelHandle, panelNameOf(target), note.c_str(), words.empty() ? 0 : 1);
}

// After a binding moved from one target to another, a load or a learning ended.
void showEveryNote() {
  for (std::size_t i = 0; i < kMidiTargetCount; ++i) {
    const MidiTarget target = midiTargetAt(i);
    showNote(target);
    if (!isTransportTarget(target)) PnShowPickup(panelHandle, panelNameOf(target), 0, 0.0f);
  }
}

const std::vector<FileFilter>& mapFilters() {
  static const std::vector<FileFilter> filters = {{"MIDI maps (*.midimap)", "*.midimap"},
                                                  {"All files (*)", "*"}};
  return filters;
}

// Where a map's dialog opens the first time: beside the sequence last loaded or saved.
std::string besideTheSequence() { return currentFile.empty() ? savePath : currentFile; }

void saveMap() {
  const OutputPause pause;  // the dialog holds up the main loop, as Save's does
  FileDialogRequest request{"Save MIDI map", mapFilters()};
  request.mustExist = true;  // the folder, that is
  request.confirmOverwrite = true;
  request.defaultSuffix = "midimap";  // so that the Load dialog lists it again
  request.lastFile = besideTheSequence();
  std::string path = mapPath;
  if (!runSaveFileDialog(request, &path)) return;
  std::string error;
  if (!midiControl().saveFile(path, &error)) {
    showMessageBox("Error", "The MIDI map was not saved: " + error +
                                ". Any file already there was left as it was.");
    return;
  }
  mapPath = path;
}

void loadMap() {
  const OutputPause pause;
  FileDialogRequest request{"Load MIDI map", mapFilters()};
  request.mustExist = true;
  request.defaultSuffix = "midimap";
  request.lastFile = besideTheSequence();
  std::string path = mapPath;
  if (!runOpenFileDialog(request, &path)) return;
  mapPath = path;
  std::string error;
  const bool loaded = midiControl().loadFile(path, &error);
  // Learning ends either way; a map refused leaves the bindings as they were.
  showEveryNote();
  if (!loaded)
    showMessageBox("Error", "The MIDI map was not loaded: " + error +
                                ". The bindings are as they were.");
}

void onLearn(void*, const char* name, int action) {
  MidiControl& midi = midiControl();
  if (action == kPnSaveMidiMap) return saveMap();
  if (action == kPnLoadMidiMap) return loadMap();
  MidiTarget target;
  if (!targetOf(name, &target)) return;
  if (action == kPnForgetMidi) {
    midi.forget(target);
    showNote(target);
    if (!isTransportTarget(target)) PnShowPickup(panelHandle, name, 0, 0.0f);
    return;
  }
  if (action != kPnLearnMidi) return;
  // Learn again on the control that waits: it stops waiting.
  const std::optional<MidiTarget> before = midi.armed();
  if (before && *before == target)
    midi.cancelLearning();
  else
    midi.arm(target);
  if (before) showNote(*before);
  showNote(target);
}

}  // namespace

void addMidiLearn(PnHandle panel) { PnSetLearnHandler(panel, onLearn, nullptr); }

void followMidi() {
  MidiControl& midi = midiControl();
  MidiReport report;
  while (midi.poll(&report)) {
    const char* name = panelNameOf(report.target);
    switch (report.kind) {
      case MidiReport::Kind::Learned:
        // The message may have left another control it drove.
        showEveryNote();
        break;
      case MidiReport::Kind::Moved:
        PnMoveFromOutside(panelHandle, name, report.value);
        break;
      case MidiReport::Kind::Pickup:
        PnShowPickup(panelHandle, name, report.caught ? 0 : 1, report.controller);
        break;
      case MidiReport::Kind::Transport: {
        const int command = kStripCommands[std::size_t(report.target.kind) - 1];
        if (command != 0 && report.done) {
          // Heard at its sample already: the strip, its news and the main
          // loop's transport follow, and nothing is ordered again.
          const TransportDoneAlready done(report.stamp);
          PnPressTransport(panelHandle, command);
        } else if (command != 0)
          PnPressTransport(panelHandle, command);
        else
          chooseLead(TimelineLead::kLink);
        break;
      }
    }
  }
}
