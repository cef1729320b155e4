// The panel record behind a PnHandle: its window, its controls, layout editing.
#include "platform/panel/PanelRecord.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "platform/panel/Control.h"
#include "platform/panel/LeadStrip.h"
#include "platform/panel/LinkStrip.h"
#include "platform/panel/PanelWindow.h"
#include "platform/panel/Spinner.h"
#include "platform/panel/StripParts.h"
#include "platform/panel/TransportStrip.h"
#include "platform/panel/ValueBubble.h"

using namespace vimbrel::panel;

void PnPanel::add(Control* control) {
  controls.push_back(control);
  byName.emplace(control->name(), control);                // the first control of a name keeps it
  if (control->kind() == Kind::Section) control->lower();  // frames lie under everything
  if (editing) control->editingChanged(true);
  control->rememberValue();
  control->show();
  bubble->raise();
}

void PnPanel::syncAll() {
  for (Control* c : controls) {
    c->sync();
    c->rememberValue();
  }
}

void PnPanel::update() {
  // What changed since each control last showed or wrote its variable (a Load) is one change.
  history.startChange();
  for (Control* c : controls)
    if (c->hasValue()) history.recordValue(c, c->lastBits(), c->valueBits());
  syncAll();
  history.startChange();
}

int PnPanel::stripTop(int height) const {
  int top = extent.height();
  for (const Control* c : controls) top = std::min(top, c->placement().y());
  if (controls.empty()) top = height + 8;
  return std::max(2, top - height - 4);
}

QRect PnPanel::onCanvas(const QRect& r) const {
  const auto at = [&](double x, double y) {
    return QPoint(int(origin.x() + x * zoom), int(origin.y() + y * zoom));
  };
  return QRect(at(r.x(), r.y()), at(r.x() + r.width(), r.y() + r.height()) - QPoint(1, 1));
}

void PnPanel::moveFocus(bool next) {
  // From the widget that has the focus, or the control that had it last.
  QWidget* focused = QApplication::focusWidget();
  const QWidget* from = focused && focused->window() == window && focused != canvas
                            ? focused
                            : static_cast<QWidget*>(lastFocused);
  if (QWidget* to = focusWalk.step(controls, from, next))
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool PnPanel::moveInTable(Control* from, int key) {
  QWidget* to = focusWalk.arrow(controls, from, key);
  if (!to) return false;
  // Shown as a Tab's focus: the ring tells where the arrow went.
  to->setFocus(Qt::TabFocusReason);
  return true;
}

void PnPanel::undo() {
  // A number field being typed into first drops what was typed, as a text field would.
  auto* spinner = dynamic_cast<Spinner*>(QApplication::focusWidget());
  if (spinner && spinner->window() == window && spinner->dropTyped()) return;
  history.undo();
}

void PnPanel::redo() { history.redo(); }

void PnPanel::fitCanvas(bool shrink) {
  int w = 0, h = 0;
  for (const Control* c : controls) {
    const QRect g = c->placement();
    w = std::max(w, g.x() + g.width());
    h = std::max(h, g.y() + g.height());
  }
  w = std::max(w, 120);
  h = std::max(h, 60);
  if (!shrink) {
    w = std::max(w, extent.width());
    h = std::max(h, extent.height());
  }
  extent = QSize(w, h);
  // As small as half the panel, as long as the screen can hold that much.
  const QSize opening = openingSize();
  // Inside a host's window, the whole panel: the host sizes its window from it.
  window->setMinimumSize(embedded ? opening : QSize((w + 1) / 2, (h + 1) / 2).boundedTo(opening));
  if (!shown) window->resize(opening);
  applyZoom();
}

void PnPanel::placeStrips() {
  if (transport) transport->place();
  if (link) link->place();
  for (vimbrel::panel::LeadStrip* lead : leads) lead->place();
}

void PnPanel::applyZoom() {
  const QSize ws = window->size();
  if (canvas->geometry() != QRect(QPoint(0, 0), ws)) canvas->setGeometry(QRect(QPoint(0, 0), ws));
  const double z =
      std::min(double(ws.width()) / extent.width(), double(ws.height()) / extent.height());
  const QPointF o((ws.width() - extent.width() * z) / 2, (ws.height() - extent.height() * z) / 2);
  if (z == zoom && o == origin) {
    placeStrips();  // the controls above which they sit may have moved
    placeFileWord();
    return;
  }
  zoom = z;
  origin = o;
  for (Control* c : controls) c->applyZoom();
  placeStrips();
  placeFileWord();
  bubble->hide();
  canvas->update();
}

void PnPanel::placeFileWord() {
  if (!fileWord) return;
  fileWord->setGeometry(onCanvas(canvas->freeBand(20)));
  fileWord->setVisible(!editing);
}

QSize PnPanel::openingSize() const {
  // Room for the window manager's frame around the window; its real size is only
  // known once the window is shown.
  constexpr int kFrameWidth = 16, kFrameHeight = 48;
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return extent;
  const QSize room = screen->availableGeometry().size() - QSize(kFrameWidth, kFrameHeight);
  const double z = std::min(
      {1.0, double(room.width()) / extent.width(), double(room.height()) / extent.height()});
  if (z >= 1.0 || z <= 0.0) return extent;
  return QSize(std::max(1, int(extent.width() * z)), std::max(1, int(extent.height() * z)));
}

void PnPanel::setEditing(bool on) {
  if (on == editing) return;
  if (on) {
    QWidget* focused = QApplication::focusWidget();
    const bool ours = focused && focused->window() == window && focused != canvas;
    focusBeforeEditing = ours ? focused : nullptr;
    const auto* control = dynamic_cast<const Control*>(focused);
    focusRingBeforeEditing = ours && (!control || control->focusVisible());
  }
  editing = on;
  for (Control* c : controls) c->editingChanged(on);
  if (!on) {
    selected = nullptr;
    if (focusBeforeEditing && focusBeforeEditing->isVisible())
      focusBeforeEditing->setFocus(focusRingBeforeEditing ? Qt::TabFocusReason
                                                          : Qt::OtherFocusReason);
    focusBeforeEditing = nullptr;
  }
  placeFileWord();
  bubble->hide();
  canvas->update();
}

void PnPanel::callKeyHandler(int repeat, int character, std::uint32_t modifiers) const {
  if (keyHandler) keyHandler(keyUser, repeat, character, modifiers);
}
