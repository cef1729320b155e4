// The small read-out shown next to a control while it is being changed.
#include "platform/panel/ValueBubble.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/Section.h"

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
  // Above the control as a rule; below, right or left of it where that would cover a
  // label or a section's caption, which say what the controls around are.
  std::vector<QRect> words;
  // (Control has no meta-object of its own: findChildren<Control*> would take every widget.)
  for (const QObject* child : area->children()) {
    const auto* c = dynamic_cast<const Control*>(child);
    if (!c || c == control || !c->isVisible()) continue;
    if (c->kind() == Kind::Label) words.push_back(c->geometry());
    if (const auto* section = dynamic_cast<const Section*>(c))
      if (!section->captionArea().isEmpty()) words.push_back(section->captionArea());
  }
  const int centredX = std::clamp(g.center().x() + 1 - w / 2, 0, std::max(0, area->width() - w));
  const int middleY = g.center().y() - h / 2;
  const QRect places[] = {QRect(centredX, g.y() - h - 2, w, h), QRect(centredX, g.bottom() + 3, w, h),
                          QRect(g.right() + 3, middleY, w, h), QRect(g.x() - w - 3, middleY, w, h)};
  const QRect inside = area->rect();
  const QRect* chosen = nullptr;
  for (const QRect& place : places) {
    if (!inside.contains(place)) continue;
    if (std::none_of(words.begin(), words.end(),
                     [&](const QRect& r) { return r.intersects(place); })) {
      chosen = &place;
      break;
    }
  }
  if (!chosen) chosen = inside.contains(places[0]) ? &places[0] : &places[1];
  setGeometry(*chosen);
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
