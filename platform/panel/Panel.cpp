// The panel library's operations (Panel.h, PanelImage.h) on Qt 6 Widgets.
#include "platform/panel/Panel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/panel/Accessible.h"
#include "platform/panel/PanelImage.h"
#include "platform/panel/PanelWidgets.h"

using namespace vimbrel::panel;

namespace {

std::vector<PnPanel*> panels;      // every panel not yet destroyed
QApplication* ownedApp = nullptr;  // the QApplication that PnCreate made, if it made one

bool unsetOrEmpty(const char* variable) {
  const char* value = std::getenv(variable);
  return !value || !*value;
}

// The QApplication, made here with no arguments but the program's name, so that
// nothing on the command line (not even Qt's own -platform and the like) changes it.
bool ensureApplication() {
  if (QCoreApplication::instance()) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    std::fputs(
        "The panel needs a QApplication, but the program made another kind of Qt application.\n",
        stderr);
    return false;
  }
  if (unsetOrEmpty("QT_QPA_PLATFORM") && unsetOrEmpty("DISPLAY") &&
      unsetOrEmpty("WAYLAND_DISPLAY")) {
    std::fputs(
        "There is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "to run anyway on a virtual screen, start it as: xvfb-run -a build/vimbrel\n",
        stderr);
    return false;
  }
  static char programName[64] = "vimbrel";
#if defined(__GLIBC__)
  if (program_invocation_short_name && *program_invocation_short_name) {
    std::strncpy(programName, program_invocation_short_name, sizeof programName - 1);
    programName[sizeof programName - 1] = '\0';
  }
#endif
  static char* argv[] = {programName, nullptr};
  static int argc = 1;
  ownedApp = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // no event loop to quit: PnAdvanceAll reports it
  return true;
}

Control* find(PnHandle panel, const char* name) {
  if (!panel || !name) return nullptr;
  const auto it = panel->byName.find(name);
  return it == panel->byName.end() ? nullptr : it->second;
}

}  // namespace

PnHandle PnCreate(const char* title, PnKeyHandler keyHandler, void* user) {
  if (!ensureApplication()) return nullptr;
  installControlAccessibility();
  auto* panel = new PnPanel;
  panel->keyHandler = keyHandler;
  panel->keyUser = user;
  panel->window = new PanelWindow(panel);
  const QString caption = QString::fromUtf8(title ? title : "");
  panel->window->setWindowTitle(caption);
  panel->canvas = new Canvas(panel, panel->window);
  panel->canvas->setTitle(caption);
  panel->bubble = new ValueBubble(panel->canvas);
  // The window opens with no control focused (Qt would focus the first), so that no key
  // changes a control before the user has chosen one with Tab or a click.
  panel->canvas->setFocus(Qt::OtherFocusReason);
  panel->filter = new KeyFilter(panel);
  QCoreApplication::instance()->installEventFilter(panel->filter);
  panel->fitCanvas(true);
  panels.push_back(panel);
  return panel;
}

void PnAddSection(PnHandle panel, const char* name, const char* caption) {
  if (panel && name) panel->add(new Section(panel, name, caption));
}

void PnAddLabel(PnHandle panel, const char* name, const char* text) {
  if (panel && name) panel->add(new Label(panel, name, text));
}

void PnAddKnob(PnHandle panel, const char* name, float* value) {
  if (panel && name) panel->add(new Knob(panel, name, value));
}

void PnAddFader(PnHandle panel, const char* name, float* value) {
  if (panel && name) panel->add(new Fader(panel, name, value));
}

void PnAddCheckButton(PnHandle panel, const char* name, int* value) {
  if (panel && name) panel->add(new CheckButton(panel, name, value));
}

void PnAddSpinner(PnHandle panel, const char* name, float* value, float minimum, float maximum,
                  unsigned decimals) {
  if (panel && name) panel->add(new Spinner(panel, name, value, minimum, maximum, decimals));
}

void PnAddOscilloscope(PnHandle panel, const char* name) {
  if (panel && name) panel->add(new Oscilloscope(panel, name));
}

void PnAddButton(PnHandle panel, const char* name, const char* text, PnButtonHandler handler,
                 void* user) {
  if (panel && name) panel->add(new Button(panel, name, text, handler, user));
}

void PnPlaceControls(PnHandle panel, unsigned count, const PnPlacement* placements) {
  if (!panel || !placements) return;
  for (unsigned i = 0; i < count; ++i) {
    const PnPlacement& p = placements[i];
    if (Control* c = find(panel, p.name))
      c->setPlacement(
          QRect(p.x, p.y, std::max<std::int32_t>(0, p.width), std::max<std::int32_t>(0, p.height)));
  }
  panel->fitCanvas(true);  // the panel: the bounding box of the controls and their margins
  panel->canvas->update();
}

int PnAdvanceAll(int waitMilliseconds) {
  if (!QCoreApplication::instance()) return 0;
  for (PnPanel* panel : panels) {
    if (panel->shown || panel->closed) continue;
    panel->syncAll();  // values written since the controls were added
    panel->window->show();
    panel->shown = true;
  }
  if (waitMilliseconds > 0) {
    // Wait for an event, but no longer than asked: the timer wakes the dispatcher.
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.start(waitMilliseconds);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  } else {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Outside any event loop, objects that Qt deletes later would otherwise wait forever.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const PnPanel* panel : panels)
    if (!panel->closed) return 1;
  return 0;
}

void PnUpdate(PnHandle panel) {
  if (panel) panel->update();
}

void PnDescribe(PnHandle panel, const char* name, const char* text) {
  if (Control* c = find(panel, name)) c->setWords(QString::fromUtf8(text ? text : ""));
}

void PnSetValueFormat(PnHandle panel, const char* name, float scale, int decibels,
                      unsigned decimals, const char* unit) {
  Control* c = find(panel, name);
  if (!c) return;
  ValueFormat format;
  format.set = true;
  format.scale = double(scale);
  format.decibels = decibels != 0;
  format.decimals = std::min(decimals, 6u);
  format.unit = QString::fromUtf8(unit ? unit : "");
  c->setValueFormat(format);
}

void PnOscilloscopeStream(PnHandle panel, const char* name, unsigned count,
                          const std::int16_t* samples) {
  if (auto* scope = dynamic_cast<Oscilloscope*>(find(panel, name))) scope->stream(count, samples);
}

void PnHighlight(PnHandle panel, const char* name) {
  if (!panel) return;
  Control* lit = find(panel, name);
  if (lit == panel->highlighted) return;
  // Only the two controls whose mark changes are repainted.
  if (panel->highlighted) panel->highlighted->update();
  panel->highlighted = lit;
  if (lit) lit->update();
}

void PnEditLayout(PnHandle panel, int on) {
  if (panel) panel->setEditing(on != 0);
}

unsigned PnEditGetPlacement(PnHandle panel, unsigned capacity, PnPlacement* placements) {
  if (!panel || !placements) return 0;
  const unsigned count = unsigned(std::min<std::size_t>(capacity, panel->controls.size()));
  for (unsigned i = 0; i < count; ++i) {
    const Control* c = panel->controls[i];
    const QRect g = c->placement();
    placements[i] = PnPlacement{c->name().c_str(), g.x(), g.y(), g.width(), g.height()};
  }
  return count;
}

void PnDestroy(PnHandle panel) {
  if (!panel) return;
  const auto it = std::find(panels.begin(), panels.end(), panel);
  if (it == panels.end()) return;
  panels.erase(it);
  QCoreApplication::instance()->removeEventFilter(panel->filter);
  delete panel->filter;
  delete panel->window;  // the canvas and every control with it
  delete panel;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (panels.empty() && ownedApp) {
    delete ownedApp;
    ownedApp = nullptr;
  }
}

bool PnSaveImage(PnHandle panel, const char* pngPath) {
  if (!panel || !pngPath) return false;
  if (!panel->shown) panel->syncAll();
  // At the panel's own size (zoom 1), whatever size the window has now.
  const QSize before = panel->window->size();
  const QSize minimum = panel->window->minimumSize();
  panel->window->setMinimumSize(0, 0);
  panel->window->resize(panel->extent);
  panel->applyZoom();
  const QPixmap image = panel->window->grab();
  panel->window->resize(before);
  panel->window->setMinimumSize(minimum);
  panel->applyZoom();
  return !image.isNull() && image.save(QString::fromLocal8Bit(pngPath), "PNG");
}
