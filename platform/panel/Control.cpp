// The base of every control: its name, layout editing (move, resize, outline) and painting.
#include "platform/panel/Control.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/PanelWindow.h"
#include "platform/panel/UndoHistory.h"
#include "platform/panel/ValueBubble.h"

namespace vimbrel::panel {

namespace {

// Keyboard focus: by Tab or a click for what the user sets by hand; the number field
// takes it by Tab or by a click on its number (the field sets that itself).
Qt::FocusPolicy focusPolicyOf(Kind kind) {
  switch (kind) {
    case Kind::Knob:
    case Kind::Fader:
    case Kind::CheckButton:
    case Kind::Button:
      return Qt::StrongFocus;
    case Kind::Spinner:
      return Qt::TabFocus;
    default:
      return Qt::NoFocus;
  }
}

// The keys that step a value; a run of them on one control is one change.
bool isStepKey(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

}  // namespace

Control::Control(PnPanel* panel, Kind kind, const char* name)
    : QWidget(panel->canvas), panel_(panel), kind_(kind), name_(name) {
  setObjectName(QString::fromUtf8(name));
  setFocusPolicy(focusPolicyOf(kind));
  resize(24, 24);
  // A controller left alone: its marker goes.
  pickupIdle_.setSingleShot(true);
  connect(&pickupIdle_, &QTimer::timeout, this, [this] { showPickup(false, 0.0); });
}

void Control::setWords(const QString& words) {
  words_ = words;
  setToolTip(note_.isEmpty() ? words : words + QLatin1Char('\n') + note_);
  setAccessibleName(words);
}

void Control::setNote(const QString& note, bool bound) {
  bound_ = bound;
  if (note == note_) return;
  note_ = note;
  setToolTip(note.isEmpty() ? words_ : words_.isEmpty() ? note : words_ + QLatin1Char('\n') + note);
  tellDescription();
}

bool Control::learnable() const {
  switch (kind_) {
    case Kind::Knob:
    case Kind::Fader:
    case Kind::CheckButton:
    case Kind::Spinner:
      return hasValue();
    default:
      return false;
  }
}

bool Control::moveFromOutside(double value) {
  if (!hasValue()) return false;
  // A run of moves on one control is one change, as a run of wheel notches is.
  panel_->history.continueRun(this, panelClockMs());
  // The caller's engine may have taken the value already: the change is from what the
  // control last showed, so that an undo goes back there.
  if (valueBits() != lastBits_) writeBits(lastBits_);
  setFromController(value);
  showPickup(false, 0.0);
  return true;
}

void Control::showPickup(bool shown, double value) {
  if (!shown || std::isnan(value)) {
    pickupIdle_.stop();
    if (!pickupShown_) return;
    pickupShown_ = false;
    update();
    tellDescription();
    return;
  }
  pickupIdle_.start(kPickupIdleMs);
  if (pickupShown_ && pickupValue_ == value) return;
  pickupShown_ = true;
  pickupValue_ = value;
  update();
  tellDescription();
}

QString Control::textOf(double value) const {
  return valueFormat_.set ? valueFormat_.text(value) : QString::number(value, 'f', 3);
}

QString Control::pickupWords() const {
  if (!pickupShown_ || !hasValue()) return QString();
  // Pickup is for float values alone (a step or a toggle has none).
  const double now = double(std::bit_cast<float>(valueBits()));
  return QStringLiteral("controller at ") + textOf(pickupValue_) +
         (pickupValue_ < now ? QStringLiteral(", bring it up to take over")
                             : QStringLiteral(", bring it down to take over"));
}

void Control::tellDescription() {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(this, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&event);
}

QColor Control::pickupColour() {
  QColor c = look::kFocus;
  c.setAlpha(170);
  return c;
}

void Control::restoreValue(std::uint32_t bits) {
  writeBits(bits);
  // Remembered after the write, so that the restored value does not look like a change made from
  // outside. Unlike changedByUser, nothing is recorded here: this is the history's own way back.
  lastBits_ = valueBits();
  tellScreenReaders();
  // The read-out shows the value brought back, as it shows one being set.
  const bool readOut =
      kind_ == Kind::Knob || kind_ == Kind::Fader || (kind_ == Kind::Spinner && valueFormat_.set);
  if (readOut && isVisible()) bubble()->showFor(this, valueText(), 1200);
}

void Control::restoreGeometry(const QRect& rect) {
  setPlacement(rect);
  panel_->fitCanvas(false);
  panel_->canvas->update();
}

void Control::changeAsUser(const std::function<void()>& change) {
  // A boundary on both sides keeps this change from joining the user's edit before it or the one
  // after it.
  panel_->history.startChange();
  change();
  panel_->history.startChange();
}

void Control::changedByUser(std::uint32_t beforeBits) {
  // The variable must already hold the new value, and the caller must have read beforeBits before
  // writing it. A check button switched on passes 0 and is recorded as 0 to 1.
  lastBits_ = valueBits();
  panel_->history.recordValue(this, beforeBits, lastBits_);
  tellScreenReaders();
}

void Control::tellScreenReaders() {
  if (!QAccessible::isActive()) return;
  if (kind_ == Kind::CheckButton) {
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  } else {
    QAccessibleValueChangeEvent event(this, valueText());
    QAccessible::updateAccessibility(&event);
    // The description carries the value's words (Accessible.cpp).
    QAccessibleEvent words(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&words);
  }
}

void Control::showFocus() {
  if (focusVisible_) return;
  focusVisible_ = true;
  update();
}

bool Control::enterPressed(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Shift and the keypad do not matter, but Ctrl or Alt with Enter is ignored and so goes on to
  // the parent, as every key does during layout editing.
  if (editing() || !enter || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    event->ignore();
    return false;
  }
  showFocus();
  return true;
}

bool Control::event(QEvent* event) {
  // Where one change of the history ends and the next begins.
  UndoHistory& history = panel_->history;
  // The boundaries are set before QWidget::event passes the event to its handler, so what the
  // handler records falls into the right change.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusOut:
      history.startChange();
      break;
    case QEvent::Wheel:
      if (!editing()) history.continueRun(this, inputTimeMs(static_cast<QWheelEvent*>(event)));
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (editing()) break;  // the window moves the selected control
      // In a table (the step grid, a row of knobs) the arrows move between the cells.
      if (!(key->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
          panel_->moveInTable(this, key->key())) {
        // Returning here keeps the arrow from also stepping the value of the control being left.
        key->accept();
        return true;
      }
      if (isStepKey(key))
        history.continueRun(this, inputTimeMs(key));
      else
        history.startChange();
      break;
    }
    default:
      break;
  }
  if (event->type() == QEvent::FocusIn) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // A click gives focus without showing it; showFocus() turns the ring on once a key acts on the
    // control.
    focusVisible_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    panel_->lastFocused = this;
    panel_->focusWalk.remember(panel_->controls, this);
    update();
  } else if (event->type() == QEvent::FocusOut) {
    update();
  }
  return QWidget::event(event);
}

void Control::setPlacement(const QRect& placement) {
  placement_ = placement;
  applyZoom();
}

void Control::applyZoom() {
  // Each edge is rounded on its own, so neighbours that touch in panel pixels touch
  // in window pixels too.
  const double z = panel_->zoom;
  const QPointF o = panel_->origin;
  // At zoom 1.5 and origin 0, x 3 and width 5 give edges 4.5 and 12, rounded to 5 and 12. A
  // neighbour at x 8 starts at 12 as well; rounding the width by itself (7.5 to 8) would overlap
  // it by a pixel.
  const int left = int(std::lround(o.x() + placement_.x() * z));
  const int top = int(std::lround(o.y() + placement_.y() * z));
  const int right = int(std::lround(o.x() + (placement_.x() + placement_.width()) * z));
  const int bottom = int(std::lround(o.y() + (placement_.y() + placement_.height()) * z));
  const QRect zoomed(left, top, std::max(0, right - left), std::max(0, bottom - top));
  // An unchanged window rectangle brings no repaint from Qt, yet the placement or the fraction
  // lost in rounding may differ, so the other branch asks for one.
  if (zoomed != QWidget::geometry())
    QWidget::setGeometry(zoomed);
  else
    update();
}

QTransform Control::panelTransform() const {
  // The exact zoomed corner may lie between window pixels: the remainder is kept, so
  // the control is drawn exactly where the zoom puts it, not half a pixel off.
  const double z = panel_->zoom;
  // For x 3 at zoom 1.5 the exact corner is 4.5 and the widget sits at 5, so drawing starts at
  // -0.5.
  const QPointF corner = panel_->origin + QPointF(placement_.topLeft()) * z - QPointF(pos());
  return QTransform(z, 0, 0, z, corner.x(), corner.y());
}

void Control::paintCached(QPainter& p, CachedPicture& cache,
                          const std::function<void(QPainter&)>& draw) const {
  const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
  const QTransform toDevice = panelTransform() * QTransform::fromScale(dpr, dpr);
  // The zoomed widget's own pixels: size() is the control's size in panel pixels.
  const QSize pixels = (QSizeF(QWidget::size()) * dpr).toSize();
  // Size, zoom, the corner's fraction and the screen's pixel ratio are compared, but not what draw
  // paints. A picture that depends on anything else would stay stale.
  if (cache.image.isNull() || cache.image.size() != pixels || cache.transform != toDevice) {
    cache.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
    cache.image.fill(Qt::transparent);
    QPainter q(&cache.image);
    q.setRenderHint(QPainter::Antialiasing);
    q.setRenderHint(QPainter::TextAntialiasing);
    q.setTransform(toDevice);
    draw(q);
    cache.transform = toDevice;
  }
  // The image is already zoomed and in device pixels, so this replaces the panel transform and
  // cancels the painter's pixel ratio. paintEvent restores the painter afterwards.
  p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
  p.drawImage(0, 0, cache.image);
}

QPointF Control::toPanel(QPointF widgetPoint) const {
  return panelTransform().inverted().map(widgetPoint);
}

QPointF Control::toWidget(QPointF panelPoint) const { return panelTransform().map(panelPoint); }

QMouseEvent Control::inPanelPixels(const QMouseEvent* event) const {
  const double z = panel_->zoom;
  return QMouseEvent(event->type(), toPanel(event->position()), event->scenePosition() / z,
                     event->globalPosition() / z, event->button(), event->buttons(),
                     event->modifiers(), event->pointingDevice());
}

void Control::setPlayCursor(Qt::CursorShape shape) {
  playCursor_ = shape;
  // During layout editing the shape is only remembered; editingChanged(false) puts it on.
  if (!editing()) setCursor(shape);
}

void Control::editingChanged(bool on) {
  drag_ = Drag::None;
  // Without tracking, moves arrive only while a button is held, and the cursor could not change
  // over the resize corner.
  setMouseTracking(on);
  setCursor(on ? Qt::SizeAllCursor : playCursor_);
  update();
}

bool Control::nearCorner(QPointF pos) const {
  return pos.x() >= width() - 6 && pos.y() >= height() - 6;
}

void Control::showGeometry() {
  const QRect g = placement_;
  bubble()->showFor(this, QStringLiteral("%1  %2, %3  %4 \u00d7 %5")
                              .arg(QString::fromStdString(name_))
                              .arg(g.x())
                              .arg(g.y())
                              .arg(g.width())
                              .arg(g.height()));
}

void Control::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Painted as vectors in panel pixels, so the control is sharp at every zoom.
  p.setTransform(panelTransform());
  if (highlighted()) {
    // The playing mark: a lit plate behind the control.
    QColor lit = look::kAccent;
    lit.setAlpha(kind_ == Kind::Label ? 255 : 110);
    p.setPen(Qt::NoPen);
    p.setBrush(lit);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0, -0.5, 0), 2, 2);
  }
  // paintControl may leave any transform, pen or font behind; the focus ring and the outline below
  // need panel pixels again.
  p.save();
  paintControl(p);
  p.restore();
  if (!editing() && focusVisible()) {
    p.setPen(QPen(look::kFocus, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 2.5, 2.5);
  }
  if (!editing()) return;
  // Layout editing: an outline and the resize grip in the bottom-right corner.
  const bool selected = panel_->selected == this;
  const bool section = kind_ == Kind::Section;
  QColor outline = look::kEdit;
  if (section && !selected) outline.setAlpha(150);
  QPen pen(outline, selected ? 1.5 : 1.0);
  if (!selected) pen.setDashPattern({3, 2});
  p.setPen(pen);
  p.setBrush(selected ? QColor(0x3f, 0xb6, 0xff, 40) : QColor(0x3f, 0xb6, 0xff, section ? 0 : 22));
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  QPainterPath grip;
  // The grip never takes more than half the shorter side: 6 on a 24 by 12 control, 4 on one 8
  // high.
  const qreal w = width(), h = height(), g = std::min<qreal>(6, std::min(w, h) / 2);
  grip.moveTo(w, h - g);
  grip.lineTo(w, h);
  grip.lineTo(w - g, h);
  grip.closeSubpath();
  p.fillPath(grip, look::kEdit);
}

void Control::mousePressEvent(QMouseEvent* original) {
  QMouseEvent mapped = inPanelPixels(original);
  QMouseEvent* event = &mapped;
  if (!editing()) {
    playPress(event);
    // The handler saw a copy, so its ignore() has to be carried over for Qt to offer the event to
    // the parent.
    original->setAccepted(event->isAccepted());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  Control* previous = panel_->selected;
  panel_->selected = this;
  if (previous && previous != this) previous->update();
  drag_ = nearCorner(event->position()) ? Drag::Resize : Drag::Move;
  // Global, because the widget moves under the pointer and a position within it would shift along.
  dragStartGlobal_ = event->globalPosition();
  // Each move is worked out from this rectangle, so rounding does not add up; it is also the
  // "before" of the undo entry.
  dragStartGeometry_ = placement_;
  showGeometry();
  update();
}

void Control::mouseMoveEvent(QMouseEvent* original) {
  QMouseEvent mapped = inPanelPixels(original);
  QMouseEvent* event = &mapped;
  if (!editing()) {
    playMove(event);
    original->setAccepted(event->isAccepted());
    return;
  }
  if (drag_ == Drag::None) {
    setCursor(nearCorner(event->position()) ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
    return;
  }
  const QPointF d = event->globalPosition() - dragStartGlobal_;
  const int dx = int(std::lround(d.x())), dy = int(std::lround(d.y()));
  QRect g = dragStartGeometry_;
  if (drag_ == Drag::Move) {
    // The corner stops at 0, 0 but has no limit to the right or below; the canvas is fitted on
    // release.
    g.moveTo(std::max(0, g.x() + dx), std::max(0, g.y() + dy));
  } else {
    // At least 8 pixels remain each way, so the control can still be seen and grabbed.
    g.setWidth(std::max(8, g.width() + dx));
    g.setHeight(std::max(8, g.height() + dy));
  }
  if (g != placement_) setPlacement(g);
  showGeometry();
}

void Control::mouseReleaseEvent(QMouseEvent* original) {
  QMouseEvent mapped = inPanelPixels(original);
  QMouseEvent* event = &mapped;
  if (!editing()) {
    playRelease(event);
    original->setAccepted(event->isAccepted());
    return;
  }
  if (event->button() != Qt::LeftButton || drag_ == Drag::None) return;
  drag_ = Drag::None;
  // Recorded once on release, so a whole drag is one entry however many moves it took.
  panel_->history.recordGeometry(this, dragStartGeometry_, placement_);
  panel_->fitCanvas(false);
  bubble()->hideSoon(1200);
}

void Control::mouseDoubleClickEvent(QMouseEvent* original) {
  if (!editing()) {
    QMouseEvent mapped = inPanelPixels(original);
    playDoubleClick(&mapped);
    original->setAccepted(mapped.isAccepted());
    return;
  }
  // Qt sends a double click in place of the second press, so it has to start a drag too. The
  // original is passed because mousePressEvent does its own mapping; a mapped one would be scaled
  // twice.
  mousePressEvent(original);
}

void Control::wheelEvent(QWheelEvent* event) {
  if (!editing()) {
    playWheel(event);
    return;
  }
  // Accepted though unused, so that the wheel does not go on to the parent.
  event->accept();
}

double Control::wheelNotches(const QWheelEvent* event) {
  const QPoint a = event->angleDelta();
  // A sideways wheel or swipe counts when there is no vertical movement.
  const int d = a.y() != 0 ? a.y() : a.x();
  return d / 120.0;
}

int Control::wheelSteps(const QWheelEvent* event) {
  const QPoint a = event->angleDelta();
  const int d = a.y() != 0 ? a.y() : a.x();
  if ((d > 0) != (wheelRemainder_ > 0)) wheelRemainder_ = 0;  // direction changed
  wheelRemainder_ += d;
  // Division cuts toward zero, so both directions behave alike: two events of 90 give no step,
  // then one with 60 left over; two of -90 give none, then -1 with -60 left.
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ -= steps * 120;
  return steps;
}

}  // namespace vimbrel::panel
