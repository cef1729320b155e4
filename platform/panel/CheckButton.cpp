// A check button: an int that is 0 or 1, also the sequencer's step buttons.
#include "platform/panel/CheckButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <bit>
#include <cctype>

#include "platform/panel/Control.h"
#include "platform/panel/PanelRecord.h"

namespace vimbrel::panel {

CheckButton::CheckButton(PnPanel* panel, const char* name, int* value)
    : Control(panel, Kind::CheckButton, name), value_(value) {
  resize(24, 12);
  setPlayCursor(Qt::PointingHandCursor);
  // A name ending in "-NN" is a step of a grid: its group of four steps tints its body.
  const std::string& n = this->name();
  if (n.size() >= 3 && n[n.size() - 3] == '-' &&
      std::isdigit(static_cast<unsigned char>(n[n.size() - 2])) &&
      std::isdigit(static_cast<unsigned char>(n.back())))
    group_ = ((n[n.size() - 2] - '0') * 10 + (n.back() - '0')) / 4;
  sync();
}

void CheckButton::sync() {
  shown_ = value_ && *value_ != 0;
  update();
}

std::uint32_t CheckButton::valueBits() const {
  return value_ ? std::bit_cast<std::uint32_t>(*value_) : 0u;
}

void CheckButton::writeBits(std::uint32_t bits) {
  if (value_) *value_ = std::bit_cast<int>(bits);
  sync();
}

void CheckButton::setByUser(bool on) {
  const std::uint32_t before = valueBits();
  shown_ = on;
  if (value_) *value_ = on ? 1 : 0;
  changedByUser(before);
  update();
}

bool CheckButton::setFromController(double value) {
  if ((value != 0) != shown_) setByUser(value != 0);
  return true;
}

void CheckButton::keyPressEvent(QKeyEvent* event) {
  if (enterPressed(event)) setByUser(!shown_);
}

void CheckButton::playPress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Steps act on press, as on a hardware sequencer; a drag paints the same state on.
  paintState_ = !shown_;
  setByUser(paintState_);
  painting_ = true;
}

void CheckButton::playDoubleClick(QMouseEvent* event) { playPress(event); }

void CheckButton::playMove(QMouseEvent* event) {
  if (!painting_) return;
  QWidget* area = parentWidget();
  QWidget* under = area->childAt(mapTo(area, toWidget(event->position()).toPoint()));
  auto* other = dynamic_cast<CheckButton*>(under);
  if (other && other != this && other->shownOn() != paintState_) other->setByUser(paintState_);
}

void CheckButton::playRelease(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) painting_ = false;
}

void CheckButton::paintControl(QPainter& p) {
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = std::min<qreal>(2.5, r.height() / 3);
  // Recess around the button.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x0c, 0x0c, 0x0e));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 0.5, radius + 0.5);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  if (shown_) {
    // Lit: an orange lamp behind frosted plastic (green for buttons outside a step grid).
    const bool step = group_ >= 0;
    const QColor hot = step ? QColor(0xff, 0xc2, 0x8a) : QColor(0xc8, 0xff, 0xb8);
    const QColor mid = step ? QColor(0xff, 0x6a, 0x1c) : QColor(0x48, 0xd8, 0x5a);
    const QColor edge = step ? QColor(0xc0, 0x3c, 0x08) : QColor(0x1e, 0x8a, 0x30);
    QRadialGradient lamp(r.center(), std::max(r.width(), r.height()) * 0.6);
    lamp.setColorAt(0, hot);
    lamp.setColorAt(0.45, mid);
    lamp.setColorAt(1, edge);
    p.setBrush(lamp);
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawLine(QPointF(r.left() + 2, r.top() + 0.5), QPointF(r.right() - 2, r.top() + 0.5));
    return;
  }
  // Unlit: alternate groups of four steps in two shades, so the bars can be read at a glance.
  const bool odd = group_ >= 0 && (group_ % 2) == 1;
  const QColor top = odd ? QColor(0x5b, 0x55, 0x4c) : QColor(0x4a, 0x4d, 0x54);
  const QColor bottom = odd ? QColor(0x43, 0x3e, 0x37) : QColor(0x35, 0x37, 0x3c);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setBrush(g);
  p.drawRoundedRect(r, radius, radius);
  p.setPen(QPen(QColor(255, 255, 255, 28), 1));
  p.drawLine(QPointF(r.left() + 2, r.top() + 0.5), QPointF(r.right() - 2, r.top() + 0.5));
}

}  // namespace vimbrel::panel
