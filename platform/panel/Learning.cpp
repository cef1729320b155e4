// Binding controls to a controller's knobs: the menu, the keys and the actions that ask
// the caller to learn or forget, and the binding's words on what the user sees.
#include "platform/panel/Learning.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cstring>

#include "platform/panel/Control.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/PanelWindow.h"

namespace vimbrel::panel {

namespace {

// Names of the dynamic properties in which a strip button carries its binding: the tooltip and
// description without the note, the note itself, and whether it is bound. Controls answer for
// themselves through Control::bound().
const char kBaseToolTip[] = "learnBaseToolTip";
const char kBaseDescription[] = "learnBaseDescription";
const char kNote[] = "learnNote";
const char kBound[] = "learnBound";

bool isLearnableStripButton(const QWidget* widget) {
  const QByteArray name = widget->objectName().toLatin1();
  for (const char* b : kLearnableStripButtons)
    if (name == b) return true;
  return false;
}

// The separator appears only between two non-empty parts, so an empty note leaves the base text
// exactly as it was.
QString joined(const QString& first, const QString& second, const QString& between) {
  if (second.isEmpty()) return first;
  if (first.isEmpty()) return second;
  return first + between + second;
}

}  // namespace

// Walks up from the widget and stops below the canvas. The nearest control decides: if it isn't
// learnable the answer is empty, and its parents aren't tried. While the layout is being edited
// nothing can be learned, which also keeps the menu and the keys quiet.
std::string learnName(const PnPanel* panel, const QWidget* widget) {
  if (!panel->learnHandler || panel->editing) return {};
  for (const QWidget* w = widget; w && w != panel->canvas; w = w->parentWidget()) {
    if (const auto* control = dynamic_cast<const Control*>(w))
      return control->learnable() ? control->name() : std::string();
    if (isLearnableStripButton(w)) return w->objectName().toStdString();
  }
  return {};
}

// Controls are looked up first, so a control that had a strip button's name would win. Other child
// widgets are never returned, because only the listed button names are searched for.
QWidget* learnWidget(const PnPanel* panel, const std::string& name) {
  if (const auto it = panel->byName.find(name); it != panel->byName.end()) return it->second;
  for (const char* b : kLearnableStripButtons)
    if (name == b) return panel->canvas->findChild<QWidget*>(QString::fromLatin1(b));
  return nullptr;
}

// An unknown name gives a null widget, and a button that was never marked has no such property;
// both read as not bound.
bool learnBound(const PnPanel* panel, const std::string& name) {
  const QWidget* w = learnWidget(panel, name);
  if (const auto* control = dynamic_cast<const Control*>(w)) return control->bound();
  return w && w->property(kBound).toBool();
}

// The name is captured as a copy, since the caller's string may be gone when the timer fires. With
// the canvas as context, the call is dropped if the canvas is destroyed first.
void askLearnHandler(PnPanel* panel, const std::string& name, int action) {
  // Later, from the event loop: the menu has closed or the screen reader has had its
  // answer by then, and the handler may open a dialog.
  QTimer::singleShot(0, panel->canvas, [panel, name, action] {
    // Tested again here because the handler may have been cleared since the request was made.
    if (panel->learnHandler) panel->learnHandler(panel->learnUser, name.c_str(), action);
  });
}

bool openLearnMenu(PnPanel* panel, QWidget* widget, QPoint globalPos) {
  const std::string name = learnName(panel, widget);
  if (name.empty()) return false;
  auto* menu = new QMenu(panel->canvas);
  menu->setObjectName(QStringLiteral("learnMenu"));
  // Nobody keeps a pointer to the menu: popup() returns at once and the menu deletes itself when
  // closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const struct {
    const char* text;
    int action;
  } items[] = {{"&Learn MIDI", kPnLearnMidi},
               {"&Forget MIDI", kPnForgetMidi},
               {"&Save MIDI map\u2026", kPnSaveMidiMap},
               {"L&oad MIDI map\u2026", kPnLoadMidiMap}};  // each chosen by its letter too
  for (const auto& item : items) {
    if (item.action == kPnSaveMidiMap) menu->addSeparator();
    QAction* a = menu->addAction(QString::fromUtf8(item.text));
    // Read once, as the menu opens; a binding that changes while it is open doesn't alter the
    // item.
    if (item.action == kPnForgetMidi) a->setEnabled(learnBound(panel, name));
    // Copied out of the table, which is a local array and is gone by the time an item is chosen.
    const int action = item.action;
    QObject::connect(a, &QAction::triggered, panel->canvas,
                     [panel, name, action] { askLearnHandler(panel, name, action); });
  }
  menu->popup(globalPos);
  return true;
}

bool learnKeyPressed(PnPanel* panel, QKeyEvent* event) {
  // Only these four modifiers are compared, and exactly: a keypad flag is ignored, while
  // Control+Alt+K matches none of the keys.
  const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                           Qt::ShiftModifier | Qt::MetaModifier);
  const bool menuKey = (event->key() == Qt::Key_Menu && held == Qt::NoModifier) ||
                       (event->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
  const bool learnKey = event->key() == Qt::Key_K && held == Qt::ControlModifier;
  const bool forgetKey =
      event->key() == Qt::Key_K && held == (Qt::ControlModifier | Qt::ShiftModifier);
  if (!menuKey && !learnKey && !forgetKey) return false;
  QWidget* focused = QApplication::focusWidget();
  // Focus in another window, such as a dialog, leaves the key to that window.
  if (!focused || focused->window() != panel->window) return false;
  const std::string name = learnName(panel, focused);
  if (name.empty()) return false;
  // A held key is swallowed but not acted on again, so one press makes one request.
  if (event->isAutoRepeat()) return true;
  if (menuKey) {
    // Under the control's middle, where a right-click would likely have been.
    const QPoint middle = focused->rect().center();
    openLearnMenu(panel, focused, focused->mapToGlobal(middle));
  } else if (learnKey || learnBound(panel, name)) {
    // Forgetting a target that isn't bound asks nothing, yet the key still counts as handled.
    askLearnHandler(panel, name, learnKey ? kPnLearnMidi : kPnForgetMidi);
  }
  return true;
}

void describeStripButton(QWidget* button, const QString& description) {
  // The wording without the note is stored first, so that a later note is joined to it and not to
  // a text that already has one. "off" with the note "knob 3" reads "off, knob 3".
  button->setProperty(kBaseDescription, description);
  button->setAccessibleDescription(
      joined(description, button->property(kNote).toString(), QStringLiteral(", ")));
}

void setStripButtonNote(QWidget* button, const QString& note) {
  // Taken only before the first note, while the tooltip is still the strip's own. Taking it again
  // later would make the old note part of the base, and notes would pile up.
  if (!button->property(kBaseToolTip).isValid()) {
    button->setProperty(kBaseToolTip, button->toolTip());
    button->setProperty(kBaseDescription, button->accessibleDescription());
  }
  button->setProperty(kNote, note);
  button->setToolTip(joined(button->property(kBaseToolTip).toString(), note, QStringLiteral("\n")));
  // Goes through the same path as a state change, so the description is always the base followed
  // by the current note.
  describeStripButton(button, button->property(kBaseDescription).toString());
}

// Stores the flag only; learnBound reads it back. The note is set separately.
void setStripButtonBound(QWidget* button, bool bound) { button->setProperty(kBound, bound); }

}  // namespace vimbrel::panel
