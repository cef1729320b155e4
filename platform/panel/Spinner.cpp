// A spinner: a number within a range, stepped by arrows, dragged, or typed.
#include "platform/panel/Spinner.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/ValueBubble.h"

namespace vimbrel::panel {

Spinner::Spinner(PnPanel* panel, const char* name, float* value, float minimum, float maximum,
                 unsigned decimals)
    : Control(panel, Kind::Spinner, name),
      value_(value),
      minimum_(std::min(minimum, maximum)),
      maximum_(std::max(minimum, maximum)),
      decimals_(std::min(decimals, 6u)),
      step_(std::pow(10.0, -double(std::min(decimals, 6u)))) {
  if (std::isnan(minimum_)) minimum_ = 0;
  if (std::isnan(maximum_)) maximum_ = minimum_;
  resize(40, 14);
  setFocusPolicy(Qt::TabFocus);  // by Tab, or through a click on the number, set by hand
  repeat_.setSingleShot(false);
  QObject::connect(&repeat_, &QTimer::timeout, this, [this] { repeatStep(); });
  sync();
}

double Spinner::clamped(double v) const {
  if (std::isnan(v)) return minimum_;
  return std::clamp(v, minimum_, maximum_);
}

void Spinner::sync() {
  shown_ = value_ ? double(*value_) : minimum_;
  if (typing_) {
    buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
    replaceAll_ = true;
  }
  update();
}

QString Spinner::shownText() const {
  if (typing_) return buffer_;
  return QString::number(shownClamped(), 'f', int(decimals_));
}

void Spinner::setByUser(double v) {
  v = clamped(std::round(clamped(v) / step_) * step_);
  const float f = float(v);
  if (double(f) == shown_) return;
  const std::uint32_t before = valueBits();
  shown_ = f;
  if (value_) *value_ = f;
  changedByUser(before);
  if (valueFormat().set) bubble()->showFor(this, valueText(), 900);
  if (typing_) {
    buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
    replaceAll_ = true;
  }
  update();
}

void Spinner::setFromOutside(double v) {
  if (typing_) cancelTyping();
  setByUser(v);
}

bool Spinner::setFromController(double v) {
  const float f = float(clamped(v));
  const std::uint32_t before = valueBits();
  if (std::bit_cast<std::uint32_t>(f) == before && double(f) == shown_) return true;
  shown_ = f;
  if (value_) *value_ = f;
  changedByUser(before);
  if (valueFormat().set) bubble()->showFor(this, valueText(), 900);
  // What was being typed gives way to the value that now sounds.
  if (typing_) cancelTyping();
  update();
  return true;
}

void Spinner::stepBy(int steps) {
  // Steps land on the grid of the shown decimals: 120.3 goes up to 121 and down to 120.
  const double k = shownClamped() / step_;
  const double base = steps > 0 ? std::floor(k + 1e-6) : std::ceil(k - 1e-6);
  setByUser((base + steps) * step_);
}

void Spinner::repeatStep() {
  if (repeatDirection_ == 0 || editing()) {
    repeat_.stop();
    return;
  }
  repeat_.setInterval(55);
  stepBy(repeatDirection_);
}

bool Spinner::canBecomeValid(const QString& text) const {
  // The text typed so far (a sign, digits, a point, digits, with no more digits after
  // the point than the field shows and no leading zero) must still be the beginning
  // of a number within the range. Every beginning of such a text is one too, so
  // Backspace needs no check. Counted in steps, 10^-decimals, so that it is exact.
  constexpr int kMostWholeDigits = 9;
  const bool negative = text.startsWith(QLatin1Char('-'));
  const QString body = negative ? text.mid(1) : text;
  const qsizetype point = body.indexOf(QLatin1Char('.'));
  const QString whole = point < 0 ? body : body.left(point);
  const QString fraction = point < 0 ? QString() : body.mid(point + 1);
  if (point >= 0 && (decimals_ == 0 || fraction.size() > qsizetype(decimals_))) return false;
  for (const QString& part : {whole, fraction})
    for (const QChar c : part)
      if (!c.isDigit()) return false;
  if (whole.size() > kMostWholeDigits || (whole.size() > 1 && whole.front() == QLatin1Char('0')))
    return false;
  const double perUnit = std::pow(10.0, decimals_);  // steps in a whole unit
  const double lowest = std::ceil(minimum_ * perUnit - 1e-6);
  const double highest = std::floor(maximum_ * perUnit + 1e-6);
  // Whether some number of steps from..to (magnitudes, both included) is in range.
  auto reachable = [&](double from, double to) {
    const double lo = negative ? -to : from, hi = negative ? -from : to;
    return lo <= highest && hi >= lowest;
  };
  if (whole.isEmpty() && point < 0) return reachable(0, 1e300);  // nothing yet, or a sign
  const double wholeValue = whole.isEmpty() ? 0.0 : whole.toDouble();
  if (point >= 0) {
    const double freeSteps = std::pow(10.0, double(decimals_) - double(fraction.size()));
    const double start =
        wholeValue * perUnit + (fraction.isEmpty() ? 0.0 : fraction.toDouble() * freeSteps);
    return reachable(start, start + freeSteps - 1);
  }
  // More whole digits may follow, unless the text is a lone zero.
  const int moreDigits = wholeValue == 0 ? 0 : kMostWholeDigits - int(whole.size());
  for (int k = 0; k <= moreDigits; ++k) {
    const double scale = std::pow(10.0, k) * perUnit;
    if (reachable(wholeValue * scale, (wholeValue + 1) * scale - 1)) return true;
  }
  return false;
}

void Spinner::commitTyping() {
  if (!typing_ || replaceAll_) return;
  bool ok = false;
  const double v = buffer_.toDouble(&ok);
  replaceAll_ = true;
  // A text that is only the beginning of a number in range (nothing, a sign, a lower
  // bound's first digits) takes nothing: the field shows its value again.
  if (ok && std::isfinite(v) && v >= minimum_ && v <= maximum_) setByUser(v);
  buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
  update();
}

void Spinner::cancelTyping() {
  replaceAll_ = true;
  buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
  update();
}

bool Spinner::dropTyped() {
  if (!typing_ || replaceAll_) return false;
  cancelTyping();
  return true;
}

// Only while the value is beyond the range: once back in it, it shows and reads as usual.
bool Spinner::shownBeyond() const {
  return !beyond_.isEmpty() && value_ != nullptr && clamped(double(*value_)) != double(*value_);
}

void Spinner::showBeyond(const QString& words) {
  if (words == beyond_) return;
  beyond_ = words;
  update();
}

QString Spinner::valueText() const {
  if (shownBeyond()) return beyond_;
  return valueFormat().set ? valueFormat().text(shownClamped()) : shownText();
}

QString Spinner::textOf(double value) const {
  return valueFormat().set ? valueFormat().text(clamped(value))
                           : QString::number(clamped(value), 'f', int(decimals_));
}

std::uint32_t Spinner::valueBits() const {
  return value_ ? std::bit_cast<std::uint32_t>(*value_) : 0u;
}

void Spinner::writeBits(std::uint32_t bits) {
  if (value_) *value_ = std::bit_cast<float>(bits);
  sync();
}

int Spinner::arrowWidth() const { return std::clamp(int(std::lround(height() * 0.6)), 6, 11); }

void Spinner::editingChanged(bool on) {
  if (on) {
    repeat_.stop();
    repeatDirection_ = 0;
    dragging_ = pressedOnNumber_ = false;
    if (hasFocus()) {
      cancelTyping();
      clearFocus();
    }
  }
  Control::editingChanged(on);
}

void Spinner::focusInEvent(QFocusEvent*) {
  if (editing()) return;
  typing_ = true;
  replaceAll_ = true;
  buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
  update();
}

void Spinner::focusOutEvent(QFocusEvent*) {
  commitTyping();
  typing_ = false;
  update();
}

void Spinner::playPress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int steps = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
  if (event->position().x() >= width() - arrowWidth()) {
    commitTyping();
    repeatDirection_ = event->position().y() < height() / 2.0 ? steps : -steps;
    stepBy(repeatDirection_);
    repeat_.start(400);  // held: repeats after 0.4 s
    update();
    return;
  }
  pressedOnNumber_ = true;
  dragging_ = false;
  dragStart_ = event->globalPosition();
  dragStartValue_ = shownClamped();
}

void Spinner::playDoubleClick(QMouseEvent* event) { playPress(event); }

void Spinner::playMove(QMouseEvent* event) {
  if (!pressedOnNumber_) return;
  const double dy = dragStart_.y() - event->globalPosition().y();
  if (!dragging_ && std::abs(dy) < 3) return;
  if (!dragging_) {
    dragging_ = true;
    if (typing_) cancelTyping();
  }
  // Drag up or down on the number: a step every 4 pixels, ten with Shift.
  const int per = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
  const long steps = std::lround(dy / 4.0) * per;
  const double k = std::round(dragStartValue_ / step_);
  setByUser((k + double(steps)) * step_);
}

void Spinner::playRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  repeat_.stop();
  const bool wasArrow = repeatDirection_ != 0;
  repeatDirection_ = 0;
  if (pressedOnNumber_ && !dragging_) {
    // A click on the number: type a new one, Enter to take it, Escape to drop it.
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  }
  pressedOnNumber_ = dragging_ = false;
  if (wasArrow) update();
}

void Spinner::playWheel(QWheelEvent* event) {
  event->accept();
  const int steps = wheelSteps(event);
  if (steps == 0) return;
  commitTyping();
  stepBy(steps * ((event->modifiers() & Qt::ShiftModifier) ? 10 : 1));
}

void Spinner::keyPressEvent(QKeyEvent* event) {
  if (editing() || !typing_) {
    event->ignore();
    return;
  }
  const int key = event->key();
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const QString text = event->text();
  switch (key) {
    // Either way the field keeps the focus, ready for the next number or arrow.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      commitTyping();
      showFocus();
      return;
    case Qt::Key_Escape:
      cancelTyping();
      showFocus();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      commitTyping();
      int steps = (key == Qt::Key_PageUp || key == Qt::Key_PageDown || shift) ? 10 : 1;
      if (key == Qt::Key_Down || key == Qt::Key_PageDown) steps = -steps;
      stepBy(steps);
      return;
    }
    case Qt::Key_Backspace:
      if (replaceAll_) {
        buffer_.clear();
        replaceAll_ = false;
      } else {
        buffer_.chop(1);
      }
      update();
      return;
    default:
      break;
  }
  if (text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QChar c = text.at(0);
    if (c == QLatin1Char(',')) c = QLatin1Char('.');  // the decimal comma of many keyboards
    if (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-')) {
      // A keystroke that would leave the range or the field's decimals is refused, as in
      // a standard number field: "92.5" in a whole-number field up to 300 gives "92".
      const QString next = (replaceAll_ ? QString() : buffer_) + c;
      if (canBecomeValid(next)) {
        buffer_ = next;
        replaceAll_ = false;
        update();
      }
      return;
    }
  }
  event->ignore();  // not for the field: goes on to the window and the key handler
}

void Spinner::paintControl(QPainter& p) {
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool focused = typing_;
  p.setPen(QPen(focused ? look::kLcd : QColor(0x3c, 0x40, 0x46), 1));
  p.setBrush(QColor(0x0b, 0x0b, 0x0c));
  p.drawRoundedRect(r, 2, 2);
  // Step arrows on the right.
  const qreal aw = arrowWidth();
  const qreal ax = width() - aw;
  p.setPen(QPen(QColor(0x33, 0x36, 0x3b), 1));
  p.drawLine(QPointF(ax + 0.5, 1), QPointF(ax + 0.5, height() - 1));
  const qreal mid = height() / 2.0;
  const qreal tw = std::min<qreal>(aw - 3, 5), th = std::min<qreal>(mid - 2, 3);
  const qreal tcx = ax + aw / 2.0 + 0.25;
  QPainterPath up, down;
  up.moveTo(tcx - tw / 2, mid - 1);
  up.lineTo(tcx + tw / 2, mid - 1);
  up.lineTo(tcx, mid - 1 - th);
  up.closeSubpath();
  down.moveTo(tcx - tw / 2, mid + 1);
  down.lineTo(tcx + tw / 2, mid + 1);
  down.lineTo(tcx, mid + 1 + th);
  down.closeSubpath();
  const QColor arrow(0xa0, 0xa6, 0xae);
  p.fillPath(up, repeatDirection_ > 0 ? look::kLcd : arrow);
  p.fillPath(down, repeatDirection_ < 0 ? look::kLcd : arrow);
  // The number, in amber as on a segment display.
  const QString text = shownText();
  const QRectF field(2, 0, ax - 4, height());
  QFont font = look::monoFont(std::clamp<qreal>(height() - 2, 6, 14), true);
  while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > field.width())
    font.setPixelSize(font.pixelSize() - 1);
  p.setFont(font);
  const QFontMetricsF fm(font);
  const qreal tw2 = fm.horizontalAdvance(text);
  const qreal baseline = std::round((height() + fm.capHeight()) / 2.0);
  const qreal tx = field.right() - tw2;
  if (typing_ && replaceAll_ && !text.isEmpty()) {
    QColor sel = look::kLcd;
    sel.setAlpha(200);
    p.fillRect(QRectF(tx - 1, 2, tw2 + 2, height() - 4), sel);
    p.setPen(QColor(0x10, 0x10, 0x10));
  } else if (shownBeyond()) {
    // Beyond the range for a reason given outside the panel: the end, dimmed,
    // so that it does not read as the value that plays.
    QColor dim = look::kLcd;
    dim.setAlpha(90);
    p.setPen(dim);
  } else {
    p.setPen(look::kLcd);
  }
  p.drawText(QPointF(tx, baseline), text);
  if (typing_ && !replaceAll_) {
    p.setPen(QPen(look::kLcd, 1));
    const qreal cx = field.right() + 1;
    p.drawLine(QPointF(cx, 2), QPointF(cx, height() - 2));
  }
  // Where an uncaught controller stands over the range: a faint mark along the bottom.
  if (pickupShown() && maximum_ > minimum_) {
    const double t = std::clamp((pickupValue() - minimum_) / (maximum_ - minimum_), 0.0, 1.0);
    const qreal x = 2 + t * (ax - 4);
    p.setPen(QPen(pickupColour(), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x - 2, height() - 1.5), QPointF(x + 2, height() - 1.5));
  }
}

}  // namespace vimbrel::panel
