// The plug-in's panel: the drum machine's own 241 controls, bound to a copy
// of the plug-in's values, in the host's window. Values go both ways through
// the control ports; the plug-in's notify port brings the oscilloscope's
// blocks, the step playing and its values after a restore. Runs on the host's
// panel thread, driven by its idle calls.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/SafeReplace.h"
#include "engine/EngineState.h"
#include "lv2/PortTable.h"
#include "lv2/Protocol.h"
#include "panel/ControlNames.h"
#include "panel/ControlPlacements.h"
#include "panel/ControlSet.h"
#include "platform/panel/Panel.h"
#include "seqfile/SequenceDialogs.h"
#include "seqfile/SequenceFile.h"

namespace {

constexpr char kWindowTitle[] = "Vimbrel 2 - The Sequencer";
class PanelUi {
 public:
  PanelUi(LV2UI_Write_Function write, LV2UI_Controller controller, LV2_URID_Map* map)
      : write_(write), controller_(controller), engine_(std::make_unique<Engine>()) {
    const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    atomObject_ = m(LV2_ATOM__Object);
    atomBlank_ = m(LV2_ATOM__Blank);
    atomInt_ = m(LV2_ATOM__Int);
    atomFloat_ = m(LV2_ATOM__Float);
    atomVector_ = m(LV2_ATOM__Vector);
    eventTransfer_ = m(LV2_ATOM__eventTransfer);
    step_ = m(VIMBREL_LV2_STEP);
    block_ = m(VIMBREL_LV2_BLOCK);
    values_ = m(VIMBREL_LV2_VALUES);
    index_ = m(VIMBREL_LV2_INDEX);
    samples_ = m(VIMBREL_LV2_SAMPLES);
    floats_ = m(VIMBREL_LV2_FLOATS);
    request_ = m(VIMBREL_LV2_REQUEST);
    lv2_atom_forge_init(&forge_, map);
    const auto& ports = controlPorts();
    for (std::size_t i = 0; i < kControlPortCount; ++i) fields_[i] = ports[i].field;
  }

  ~PanelUi() { PnDestroy(panel_); }

  // The panel inside parent; false when it cannot be made.
  bool open(std::uintptr_t parent) {
    panel_ = PnCreateEmbedded(kWindowTitle, parent, nullptr, nullptr);
    if (panel_ == nullptr) return false;
    addControls(panel_, *engine_, &PanelUi::onLoad, &PanelUi::onSave, this);
    setBassDrumStartValues(engine_->bassDrum);
    PnPlaceControls(panel_, kControlCount, controlPlacements.data());
    PnSettleEmbeddedSize(panel_);
    // The ports start at the start values too, until the host says otherwise.
    for (std::size_t i = 0; i < kControlPortCount; ++i)
      sent_[i] = hostHas_[i] = readField(fields_[i], records());
    return true;
  }

  std::uintptr_t window() const { return PnNativeWindow(panel_); }
  void openingSize(int* width, int* height) const { PnGetOpeningSize(panel_, width, height); }

  void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    if (port >= kFirstControlPort && port < kFirstControlPort + kControlPortCount && format == 0 &&
        size == sizeof(float)) {
      float value;
      std::memcpy(&value, buffer, sizeof value);
      hostHas_[port - kFirstControlPort] = value;
      show(port - kFirstControlPort, value);
    } else if (port == kNotifyOutPort && format == eventTransfer_) {
      take(static_cast<const LV2_Atom*>(buffer));
    }
  }

  // One turn of the panel: its events, then what the user changed to the ports.
  int idle() {
    // Asked on the first turn rather than while the host is still making the
    // panel, when some hosts cannot take a message yet.
    if (!asked_) {
      requestValues();
      asked_ = true;
    }
    if (changed_) {
      PnUpdate(panel_);
      changed_ = false;
    }
    if (PnAdvanceAll(0) == 0) return 1;
    sendChanges();
    return 0;
  }

 private:
  ParamRecords records() {
    return {&engine_->sequence, &engine_->master, &engine_->bassDrum, &engine_->snareDrum,
            &engine_->delay};
  }

  // A value the plug-in has: shown, and not sent back.
  void show(std::size_t i, float value) {
    writeField(fields_[i], records(), value);
    sent_[i] = readField(fields_[i], records());
    changed_ = true;
  }

  void sendChanges() {
    for (std::size_t i = 0; i < kControlPortCount; ++i) {
      const float value = readField(fields_[i], records());
      if (std::memcmp(&value, &sent_[i], sizeof value) == 0) continue;
      sent_[i] = hostHas_[i] = value;
      write_(controller_, std::uint32_t(kFirstControlPort + i), sizeof value, 0, &value);
    }
  }

  void requestValues() {
    std::uint8_t buffer[64];
    lv2_atom_forge_set_buffer(&forge_, buffer, sizeof buffer);
    LV2_Atom_Forge_Frame frame;
    auto* message =
        reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge_, &frame, 0, request_));
    lv2_atom_forge_pop(&forge_, &frame);
    write_(controller_, kTimeInPort, lv2_atom_total_size(message), eventTransfer_, message);
  }

  void take(const LV2_Atom* atom) {
    if (atom->type != atomObject_ && atom->type != atomBlank_) return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype == step_) {
      const LV2_Atom* index = nullptr;
      lv2_atom_object_get(object, index_, &index, 0);
      if (index == nullptr || index->type != atomInt_) return;
      const int step = reinterpret_cast<const LV2_Atom_Int*>(index)->body;
      if (step < 0 || step >= kSteps) return;
      PnHighlight(panel_, stepLabelName(step));
      // The pitch knobs' read-outs tell the pitch at the blend of the step playing.
      engine_->running.currentStep = step;
    } else if (object->body.otype == block_) {
      const std::int32_t* wide = nullptr;
      const std::size_t count = vector(object, samples_, atomInt_, &wide);
      std::int16_t samples[2205];
      if (count != sizeof samples / sizeof samples[0]) return;
      for (std::size_t i = 0; i < count; ++i) samples[i] = std::int16_t(wide[i]);
      PnOscilloscopeStream(panel_, "oscilloscope", unsigned(count), samples);
    } else if (object->body.otype == values_) {
      // The plug-in's own values, after a restored state as well: shown, and
      // given to the host's ports where those hold something else, so that
      // the host shows and saves what plays.
      const float* values = nullptr;
      if (vector(object, floats_, atomFloat_, &values) != kControlPortCount) return;
      for (std::size_t i = 0; i < kControlPortCount; ++i) {
        show(i, values[i]);
        if (std::memcmp(&values[i], &hostHas_[i], sizeof values[i]) == 0) continue;
        hostHas_[i] = values[i];
        write_(controller_, std::uint32_t(kFirstControlPort + i), sizeof values[i], 0, &values[i]);
      }
    }
  }

  // The elements of the object's vector property key, of 32-bit type childType.
  template <typename T>
  std::size_t vector(const LV2_Atom_Object* object, LV2_URID key, LV2_URID childType,
                     const T** elements) const {
    const LV2_Atom* atom = nullptr;
    lv2_atom_object_get(object, key, &atom, 0);
    if (atom == nullptr || atom->type != atomVector_) return 0;
    const auto* v = reinterpret_cast<const LV2_Atom_Vector*>(atom);
    if (v->body.child_type != childType || v->body.child_size != sizeof(T)) return 0;
    *elements = reinterpret_cast<const T*>(v + 1);
    return (atom->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(T);
  }

  // ---- Load and Save: the file goes into the panel's values, which then go to the plug-in.

  static void onLoad(void* user) {
    auto* ui = static_cast<PanelUi*>(user);
    if (!chooseSequenceToLoad("Load sequence", &ui->loadPath_, ui->savePath_)) return;
    const LoadOutcome outcome = loadSequence(ui->loadPath_, *ui->engine_);
    if (!outcome.opened) {
      tellLoadNotOpened(ui->loadPath_, outcome);
      return;
    }
    PnUpdate(ui->panel_);
    ui->sendChanges();
    if (!outcome.sound) tellLoadNotSound();
  }

  static void onSave(void* user) {
    auto* ui = static_cast<PanelUi*>(user);
    if (!chooseSequenceToSave("Save sequence", &ui->savePath_, ui->loadPath_)) return;
    const SaveOutcome outcome = saveSequence(ui->savePath_, *ui->engine_);
    if (!outcome.saved) tellSaveFailed(ui->savePath_, outcome);
  }

  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  std::unique_ptr<Engine> engine_;  // its records are what the panel shows and edits
  PnHandle panel_ = nullptr;
  PortField fields_[kControlPortCount];
  float sent_[kControlPortCount] = {};     // each value as the plug-in last had it from here
  float hostHas_[kControlPortCount] = {};  // each port's value as the host last said or was told
  bool changed_ = false;                   // values came in that the controls do not show yet
  bool asked_ = false;                     // the plug-in has been asked for its values
  std::string loadPath_, savePath_;
  LV2_Atom_Forge forge_;
  LV2_URID atomObject_, atomBlank_, atomInt_, atomFloat_, atomVector_, eventTransfer_;
  LV2_URID step_, block_, values_, index_, samples_, floats_, request_;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  void* parent = nullptr;
  const LV2UI_Resize* resize = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
      map = static_cast<LV2_URID_Map*>(features[i]->data);
    else if (std::strcmp(features[i]->URI, LV2_UI__parent) == 0)
      parent = features[i]->data;
    else if (std::strcmp(features[i]->URI, LV2_UI__resize) == 0)
      resize = static_cast<const LV2UI_Resize*>(features[i]->data);
  }
  if (map == nullptr || parent == nullptr) return nullptr;
  // The process and its signals are the host's: a Save from the panel must
  // not take them over.
  leaveSignalsAlone();
  auto* ui = new (std::nothrow) PanelUi(write, controller, map);
  if (ui == nullptr) return nullptr;
  if (!ui->open(reinterpret_cast<std::uintptr_t>(parent))) {
    delete ui;
    return nullptr;
  }
  int width = 0, height = 0;
  ui->openingSize(&width, &height);
  if (resize != nullptr) resize->ui_resize(resize->handle, width, height);
  *widget = reinterpret_cast<LV2UI_Widget>(ui->window());
  return ui;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<PanelUi*>(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  static_cast<PanelUi*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) { return static_cast<PanelUi*>(handle)->idle(); }

const void* extensionData(const char* uri) {
  static const LV2UI_Idle_Interface idleInterface = {idle};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {VIMBREL_LV2_UI_URI, instantiate, cleanup, portEvent,
                                      extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
