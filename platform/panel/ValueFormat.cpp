// How a control's value is worded in its read-out: plain, scaled with a unit, or in decibels.
#include "platform/panel/ValueFormat.h"

#include <cmath>

namespace vimbrel::panel {

QString ValueFormat::text(double value) const {
  if (words) {
    char text[256] = {};
    words(wordsUser, float(value), text, sizeof text);
    text[sizeof text - 1] = '\0';
    return QString::fromUtf8(text);
  }
  const QString suffix = unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
  double shown = scale * value;
  if (decibels) {
    if (!(shown > 0)) return QStringLiteral("-inf") + suffix;
    shown = 20.0 * std::log10(shown);
  }
  // Rounded first, so that a value just below zero reads "0.0", never "-0.0".
  const double unitsPerStep = std::pow(10.0, double(decimals));
  double rounded = std::round(shown * unitsPerStep) / unitsPerStep;
  if (rounded == 0) rounded = 0;
  QString number = QString::number(rounded, 'f', int(decimals));
  if (decibels && rounded > 0) number.prepend(QLatin1Char('+'));
  return number + suffix;
}

}  // namespace vimbrel::panel
