// The small read-out shown next to a control while it is being changed.
#include "platform/panel/ValueBubble.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/panel/Look.h"

namespace vimbrel::panel {

// Draws a small text box as a child widget over its siblings, placed anew from the control's
// geometry each time it is shown. One single-shot timer hides it, and each new show restarts or
// stops that timer, so an earlier countdown cannot cut a later read-out short.
ValueBubble::ValueBubble(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("panelValueBubble"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
  hideTimer_.setSingleShot(true);
  QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
}

void ValueBubble::showFor(const QWidget* control, const QString& text, int hideAfterMs) {
  text_ = text;
  const QFont font = look::font(10, true);
  const int w = int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 10;
  const int h = 15;
  const QRect g = control->geometry();
  const QWidget* area = parentWidget();
  int x = g.center().x() + 1 - w / 2;
  // The inner max keeps the upper bound at 0 or more when the text is wider than the parent, as
  // std::clamp needs.
  x = std::clamp(x, 0, std::max(0, area->width() - w));
  // A control at y 10 gives 10 - 15 - 2 = -7, so the bubble goes below it.
  int y = g.y() - h - 2;
  if (y < 0) y = g.bottom() + 3;
  setGeometry(x, y, w, h);
  raise();
  show();
  update();
  if (hideAfterMs > 0)
    hideTimer_.start(hideAfterMs);
  else
    hideTimer_.stop();
}

void ValueBubble::hideSoon(int ms) { hideTimer_.start(ms); }

void ValueBubble::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(look::kAccent, 1));
  p.setBrush(QColor(0x0d, 0x0e, 0x10, 235));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  p.setFont(look::font(10, true));
  p.setPen(QColor(0xf4, 0xf4, 0xf4));
  p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace vimbrel::panel
