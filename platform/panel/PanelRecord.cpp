// The panel record behind a PnHandle: its window, its controls, layout editing.
#include "platform/panel/PanelRecord.h"

#include <algorithm>

#include "platform/panel/Control.h"
#include "platform/panel/PanelWindow.h"
#include "platform/panel/ValueBubble.h"

using namespace vimbrel::panel;

void PnPanel::add(Control* control) {
  controls.push_back(control);
  byName.emplace(control->name(), control);                // the first control of a name keeps it
  if (control->kind() == Kind::Section) control->lower();  // frames lie under everything
  if (editing) control->editingChanged(true);
  control->show();
  bubble->raise();
}

void PnPanel::syncAll() {
  for (Control* c : controls) c->sync();
}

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
