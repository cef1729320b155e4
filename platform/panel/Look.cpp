// The panel's fonts, and fitting a text into a width.
#include "platform/panel/Look.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace vimbrel::panel {

namespace look {

QColor background() { return kBackground; }
QFont font(qreal pixelSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // Rounded to the nearest whole pixel and held to at least 1, because Qt rejects a pixel size of
  // zero or less: 0.3 gives 1, 9.5 gives 10.
  font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}
QFont monoFont(qreal pixelSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}

QFont fittingFont(const QString& text, qreal pixelSize, bool bold, qreal width, qreal minPixels) {
  QFont font = look::font(pixelSize, bold);
  // Full height is kept as long as narrowing to 92 or 85 percent is enough.
  for (int stretch : {100, 92, 85}) {
    font.setStretch(stretch);
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) return font;
  }
  // Still at 85 percent, with fractions cut off: from 10.5 down to 6, it tries 9, 8, 7 and 6.
  for (qreal px = pixelSize - 1; px >= minPixels; px -= 1) {
    font.setPixelSize(int(px));
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) return font;
  }
  // Nothing fitted, so the text can still overrun width in this narrowest, smallest font tried.
  return font;
}

}  // namespace look

}  // namespace vimbrel::panel
