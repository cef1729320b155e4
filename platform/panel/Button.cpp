// A push button: calls its handler when clicked.
#include "platform/panel/Button.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"

namespace vimbrel::panel {

// Turns a click, Enter or a screen reader's press into one call of the handler, which gets user_
// back. A left press lights the button, dragging off it and back switches that look off and on,
// and a release inside it counts as the click. paintControl draws from pressed_ and hovered_, so a
// change to either is followed by update().
Button::Button(PnPanel* panel, const char* name, const char* text, PnButtonHandler handler,
               void* user)
    : Control(panel, Kind::Button, name),
      text_(QString::fromUtf8(text ? text : "")),
      handler_(handler),
      user_(user) {
  resize(52, 24);
  setPlayCursor(Qt::PointingHandCursor);
}

void Button::playPress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  update();
}

void Button::playMove(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const bool inside = rect().contains(event->position().toPoint());
  if (inside != pressed_) {
    pressed_ = inside;
    update();
  }
}

void Button::playRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Read before pressed_ is cleared below; a release without a press held here is no click.
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  update();
  // The handler runs last, so a dialog it opens finds the button already drawn as up.
  if (click) press();
}

void Button::press() {
  if (handler_) handler_(user_);
}

void Button::keyPressEvent(QKeyEvent* event) {
  if (enterPressed(event)) press();
}

void Button::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void Button::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void Button::paintControl(QPainter& p) {
  // The extra half pixel at the bottom leaves room for the shadow, drawn one pixel lower.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 130));
  p.drawRoundedRect(r.translated(0, 1), 3, 3);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  const bool hot = hovered_ && !editing();
  if (pressed_) {
    g.setColorAt(0, QColor(0x24, 0x26, 0x2a));
    g.setColorAt(1, QColor(0x30, 0x33, 0x38));
  } else {
    g.setColorAt(0, hot ? QColor(0x5a, 0x5e, 0x66) : QColor(0x4d, 0x51, 0x58));
    g.setColorAt(1, hot ? QColor(0x3c, 0x3f, 0x45) : QColor(0x33, 0x36, 0x3b));
  }
  p.setBrush(g);
  p.setPen(QPen(pressed_ ? look::kAccent : QColor(0x1a, 0x1b, 0x1e), 1));
  p.drawRoundedRect(pressed_ ? r.translated(0, 0.5) : r, 3, 3);
  if (!pressed_) {
    p.setPen(QPen(QColor(255, 255, 255, 35), 1));
    p.drawLine(QPointF(r.left() + 3, r.top() + 1), QPointF(r.right() - 3, r.top() + 1));
  }
  // The default height of 24 gives 10.08; the limits take over below about 17 and above about 31.
  const qreal px = std::clamp<qreal>(height() * 0.42, 7, 13);
  // Fitted in upper case because that is how the font set below draws text_.
  p.setFont(look::fittingFont(text_.toUpper(), px, true, r.width() - 4));
  QFont f = p.font();
  f.setCapitalization(QFont::AllUppercase);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  p.setFont(f);
  p.setPen(pressed_ ? look::kAccent : QColor(0xee, 0xee, 0xee));
  p.drawText(pressed_ ? r.translated(0, 0.5) : r, Qt::AlignCenter, text_);
}

}  // namespace vimbrel::panel
