// A fader: a float over 0..1 on a vertical slide with a cap.
#include "platform/panel/Fader.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/UnitControl.h"

namespace vimbrel::panel {

// Turns a value in 0..1 into a cap position and pointer positions back into values. capRect holds
// the geometry that drawing, hit testing and travel share, so the cap on screen and the drag scale
// agree. A left press fixes a starting value in dragStartValue_, and each move adds its own step
// to it and passes the sum to setByUser. Moves are ignored unless dragging_ is set.
Fader::Fader(PnPanel* panel, const char* name, float* value)
    : UnitControl(panel, Kind::Fader, name, value) {
  resize(17, 101);
}

// Pixels the cap covers between 0 and 1, matching t in capRect. The floor of 1 keeps the divisions
// in playPress and playMove off zero on a very short fader.
double Fader::travel() const {
  const double capH = capRect(0).height();
  return std::max(1.0, height() - capH - 2);
}

// Value 1 leaves one pixel above the cap, value 0 one below. At 17 by 101 the cap is 15 by 9 and t
// is 90, so 0.5 puts its top at 46.
QRectF Fader::capRect(double value) const {
  const qreal capH = std::clamp<qreal>(std::round(height() * 0.09), 7, 14);
  const qreal capW = std::max<qreal>(4, width() - 2);
  const qreal t = std::max<qreal>(1, height() - capH - 2);
  return QRectF((width() - capW) / 2, 1 + (1 - value) * t, capW, capH);
}

void Fader::playPress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  dragStart_ = event->globalPosition();
  const QRectF cap = capRect(shown_).adjusted(0, -2, 0, 2);
  if (cap.contains(event->position())) {
    dragStartValue_ = shown_;
  } else {
    // A press beside the cap brings the cap there, then the drag goes on from it.
    const double capH = capRect(0).height();
    // Inverts capRect for the cap's centre: at height 101, y = 50.5 gives 1 - 45 / 90 = 0.5.
    dragStartValue_ = clamp01(1 - (event->position().y() - 1 - capH / 2) / travel());
    setByUser(dragStartValue_);
  }
  showValueBubble(0);
}

void Fader::playMove(QMouseEvent* event) {
  if (!dragging_) return;
  const QPointF pos = event->globalPosition();
  const double dy = pos.y() - dragStart_.y();
  // Each move counts only its own distance, so pressing Shift in mid-drag causes no jump.
  dragStart_ = pos;
  const double scale = (event->modifiers() & Qt::ShiftModifier) ? 0.1 : 1.0;
  // With 90 pixels of travel, 9 pixels up add 0.1, or 0.01 with Shift.
  dragStartValue_ = clamp01(dragStartValue_ - dy * scale / travel());
  setByUser(dragStartValue_);
  showValueBubble(0);
}

void Fader::paintControl(QPainter& p) {
  const QRectF cap = capRect(shown_);
  const qreal cx = width() / 2.0;
  const qreal top = capRect(1).center().y(), bottom = capRect(0).center().y();
  // Scale marks at every quarter.
  p.setPen(QPen(QColor(0x5a, 0x5e, 0x66), 1));
  for (int i = 0; i <= 4; ++i) {
    const qreal y = std::round(top + (bottom - top) * i / 4.0) + 0.5;
    const qreal len = (i % 2 == 0) ? 3 : 2;
    p.drawLine(QPointF(1, y), QPointF(1 + len, y));
    p.drawLine(QPointF(width() - 1 - len, y), QPointF(width() - 1, y));
  }
  // The slot, lit below the cap.
  const qreal slotW = 3;
  const QRectF slot(cx - slotW / 2, top - 2, slotW, bottom - top + 4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x08, 0x08, 0x0a));
  p.drawRoundedRect(slot, 1.5, 1.5);
  const QRectF lit(cx - 0.75, cap.center().y(), 1.5, bottom + 1 - cap.center().y());
  if (lit.height() > 0) {
    QColor dim = look::kAccent;
    dim.setAlpha(190);
    p.setBrush(dim);
    p.drawRect(lit);
  }
  // Where an uncaught controller stands: the outline of a cap there, faint.
  if (pickupShown()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pickupColour(), 1.0, Qt::DashLine));
    p.drawRoundedRect(capRect(pickupTravel()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  }
  // The cap: a light ridged handle with an orange line across.
  p.setBrush(QColor(0, 0, 0, 120));
  p.drawRoundedRect(cap.translated(0, 1), 2, 2);
  QLinearGradient g(cap.topLeft(), cap.bottomLeft());
  g.setColorAt(0, QColor(0xe4, 0xe6, 0xe9));
  g.setColorAt(0.5, QColor(0xb0, 0xb4, 0xba));
  g.setColorAt(1, QColor(0x7c, 0x80, 0x87));
  p.setBrush(g);
  p.setPen(QPen(QColor(0x2a, 0x2c, 0x30), 0.8));
  p.drawRoundedRect(cap, 2, 2);
  p.setPen(QPen(QColor(0x1a, 0x1a, 0x1c), 1.2));
  const qreal my = cap.center().y();
  p.drawLine(QPointF(cap.left() + 2, my), QPointF(cap.right() - 2, my));
}

}  // namespace vimbrel::panel
