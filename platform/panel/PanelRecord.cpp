// The panel record behind a PnHandle: its window, its controls, layout editing.
#include "platform/panel/PanelRecord.h"

#include <QApplication>

#include <algorithm>

#include "platform/panel/Control.h"
#include "platform/panel/PanelWindow.h"
#include "platform/panel/Spinner.h"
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

void PnPanel::moveFocus(bool next) {
  // In the order the controls were added; from the control that has the focus, or had it last.
  const int n = int(controls.size());
  if (n == 0) return;
  auto* focused = dynamic_cast<Control*>(QApplication::focusWidget());
  Control* from = focused && focused->window() == window ? focused : lastFocused;
  const auto at = std::find(controls.begin(), controls.end(), from);
  const int start = at == controls.end() ? (next ? -1 : n) : int(at - controls.begin());
  for (int i = 1; i <= n; ++i) {
    const int index = ((start + (next ? i : -i)) % n + n) % n;
    Control* c = controls[std::size_t(index)];
    if ((c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(window) && c->isEnabled()) {
      c->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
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
    const QRect g = c->geometry();
    w = std::max(w, g.x() + g.width());
    h = std::max(h, g.y() + g.height());
  }
  w = std::max(w, 120);
  h = std::max(h, 60);
  if (!shrink) {
    w = std::max(w, canvas->width());
    h = std::max(h, canvas->height());
  }
  const QSize size(w, h);
  if (canvas->size() != size) canvas->setFixedSize(size);
  window->setMinimumSize(size);
  if (!shown)
    window->resize(size);
  else if (window->width() < w || window->height() < h)
    window->resize(window->size().expandedTo(size));
  // Keep the canvas centred (resizeEvent does it when the window's size changes).
  const QSize ws = window->size();
  canvas->move(std::max(0, (ws.width() - w) / 2), std::max(0, (ws.height() - h) / 2));
}

void PnPanel::setEditing(bool on) {
  if (on == editing) return;
  editing = on;
  for (Control* c : controls) c->editingChanged(on);
  if (!on) selected = nullptr;
  bubble->hide();
  canvas->update();
}

void PnPanel::callKeyHandler(int repeat, int character, std::uint32_t modifiers) const {
  if (keyHandler) keyHandler(keyUser, repeat, character, modifiers);
}
