// A section: the captioned plate that groups controls.
#include "platform/panel/Section.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"

namespace vimbrel::panel {

namespace {
QFont captionFont() {
  QFont font = look::font(9, true);
  font.setCapitalization(QFont::AllUppercase);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
  return font;
}
}  // namespace

QRect Section::captionArea() const {
  if (caption_.isEmpty() || height() < 14) return QRect();
  const QFontMetricsF fm(captionFont());
  const qreal textWidth = fm.horizontalAdvance(caption_.toUpper()) + caption_.size();
  const QRectF panelArea(4, 1, textWidth + 7, fm.height() + 4);  // with a little room around
  return panelTransform().mapRect(panelArea).toAlignedRect().translated(pos());
}

Section::Section(PnPanel* panel, const char* name, const char* caption)
    : Control(panel, Kind::Section, name), caption_(QString::fromUtf8(caption ? caption : "")) {
  resize(120, 60);
}

void Section::paintControl(QPainter& p) {
  // A plate changes only with its size and the zoom, but lies beneath every
  // control on it, so it is repainted whenever one of them is (the running
  // light, eight times a second).
  paintCached(p, plate_, [this](QPainter& q) { paintPlate(q); });
}

void Section::paintPlate(QPainter& p) const {
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, look::kSectionTop);
  fill.setColorAt(1, look::kSectionBottom);
  p.setPen(QPen(look::kSectionBorder, 1));
  p.setBrush(fill);
  p.drawRoundedRect(r, 4, 4);
  // A lighter top edge, as on a bevelled metal plate.
  p.setPen(QPen(QColor(255, 255, 255, 18), 1));
  p.drawLine(QPointF(4, 1.5), QPointF(width() - 4, 1.5));
  if (caption_.isEmpty() || height() < 14) return;
  const QFont font = captionFont();
  p.setFont(font);
  const QFontMetricsF fm(font);
  const qreal textWidth = fm.horizontalAdvance(caption_.toUpper()) + caption_.size();
  const qreal baseline = 3 + fm.ascent();
  p.setPen(look::kCaption);
  p.drawText(QPointF(7, baseline), caption_);
  // Silkscreen rule from the caption to the right edge.
  const qreal lineY = std::floor(3 + fm.ascent() / 2 + fm.ascent() / 4) + 0.5;
  const qreal x0 = 7 + textWidth + 5;
  if (x0 < width() - 10) {
    p.setPen(QPen(QColor(0x3f, 0x43, 0x4a), 1));
    p.drawLine(QPointF(x0, lineY), QPointF(width() - 7, lineY));
  }
}

}  // namespace vimbrel::panel
