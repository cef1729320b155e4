// The painted controls of the Qt panel, and the panel record's own operations.
#include "platform/panel/PanelWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace vimbrel::panel {

namespace {

// The panel's palette: a dark hardware front plate with amber and orange lights.
const QColor kBackground(0x17, 0x18, 0x1b);
const QColor kSectionTop(0x27, 0x29, 0x2e);
const QColor kSectionBottom(0x20, 0x22, 0x26);
const QColor kSectionBorder(0x3a, 0x3e, 0x45);
const QColor kCaption(0xe8, 0x9b, 0x3c);
const QColor kLabel(0xb4, 0xb9, 0xc1);
const QColor kAccent(0xff, 0x8c, 0x2a);
const QColor kArcTrack(0x48, 0x4c, 0x54);
const QColor kEdit(0x3f, 0xb6, 0xff);
const QColor kLcd(0xff, 0xb0, 0x40);

// NaN is tested first because std::clamp compares with < and would hand a NaN straight back; here
// it counts as 0.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// A font of the given pixel size whose text fits width; narrower, then smaller if needed.
QFont fittingFont(const QString& text, qreal pixelSize, bool bold, qreal width,
                  qreal minPixels = 6) {
  QFont font = look::font(pixelSize, bold);
  // The width is reduced first at full size, in three stages; the size loop below then keeps the
  // narrowest stretch. With pixelSize 11 and minPixels 6 the attempts are 11 px at 100, 92 and 85
  // percent, then 10, 9, 8, 7 and 6 px at 85 percent.
  for (int stretch : {100, 92, 85}) {
    font.setStretch(stretch);
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) return font;
  }
  for (qreal px = pixelSize - 1; px >= minPixels; px -= 1) {
    font.setPixelSize(int(px));
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) return font;
  }
  // Nothing fitted: the smallest font tried is returned, so the text may still be wider than
  // asked. Callers get no signal of this.
  return font;
}

}  // namespace

namespace look {
QColor background() { return kBackground; }
QFont font(qreal pixelSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // The hint steers Qt to another sans-serif face where the named family is not installed.
  font.setStyleHint(QFont::SansSerif);
  // Rounded to whole pixels and held at 1 or more, because QFont rejects a pixel size of zero or
  // less. Callers derive sizes from control heights, which can get very small.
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
}  // namespace look

// ---------------------------------------------------------------------------
// Keys

int keyCharacter(const QKeyEvent* event) {
  const int key = event->key();
  // Space and back-quote are answered from the key code, before the text is looked at, so held
  // modifiers cannot change the result.
  if (key == Qt::Key_Space) return ' ';
  if (key == Qt::Key_QuoteLeft) return '`';
  // With Control held the text is a control code; report the key's own character.
  if ((event->modifiers() & Qt::ControlModifier) && key >= 0x21 && key <= 0x7e) {
    // Qt's codes for letter keys are the capital ASCII letters, so a letter is lowered unless
    // Shift is held. Ctrl+Q arrives as 0x51 and is reported as 'q', 0x71; Ctrl+Shift+Q stays 'Q'.
    int c = key;
    if (c >= 'A' && c <= 'Z' && !(event->modifiers() & Qt::ShiftModifier)) c += 'a' - 'A';
    return c;
  }
  const QString text = event->text();
  // 0 stands for a key without a character, such as an arrow or a function key.
  if (text.isEmpty()) return 0;
  const char16_t u = text.at(0).unicode();
  // Characters above Latin-1 are reported as 0 as well: 0xe9 goes through, 0x20ac does not. A text
  // of several characters is judged by its first UTF-16 unit.
  return u <= 0xff ? int(u) : 0;
}

// Translates Qt's modifier flags into the kPn bits that the key handler receives. Other Qt flags,
// such as the keypad one, are dropped.
std::uint32_t keyModifiers(Qt::KeyboardModifiers modifiers) {
  std::uint32_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kPnShift;
  if (modifiers & Qt::ControlModifier) bits |= kPnControl;
  if (modifiers & Qt::AltModifier) bits |= kPnAlt;
  if (modifiers & Qt::MetaModifier) bits |= kPnMeta;
  return bits;
}

// The text is compared as well as the key code, so that a key with another code that types a space
// or a back-quote is caught too.
static bool isHandlerOnlyKey(const QKeyEvent* event) {
  const int key = event->key();
  return key == Qt::Key_Space || key == Qt::Key_QuoteLeft || event->text() == QLatin1String(" ") ||
         event->text() == QLatin1String("`");
}

// Returning true ends the event here; returning false lets Qt deliver it as usual. Keys for the
// handler are consumed, while mouse presses are merely observed on their way to the control.
bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* widget = qobject_cast<QWidget*>(watched);
      // Objects that are not widgets, and widgets of other windows, are left alone. A dialog's
      // text field therefore still receives its spaces.
      if (!widget || widget->window() != panel_->window) return false;
      auto* key = static_cast<QKeyEvent*>(event);
      if (!isHandlerOnlyKey(key)) return false;  // the focused control or the window takes it
      // Space and back-quote belong to the key handler alone: no control sees them.
      if (event->type() == QEvent::KeyPress)
        panel_->callKeyHandler(key->isAutoRepeat() ? 1 : 0, keyCharacter(key),
                               keyModifiers(key->modifiers()));
      // The release is swallowed along with the press, though the handler hears just of the press;
      // otherwise a control would see a release without its press.
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget || widget->window() != panel_->window) return false;
      // A press anywhere else ends typing into a spinner (the typed value is kept).
      auto* spinner = dynamic_cast<Spinner*>(QApplication::focusWidget());
      // Moving the focus runs Spinner::focusOutEvent, which commits the typed text. This happens
      // before the pressed control gets its event, so a button's handler already finds the new
      // value in the variable.
      if (spinner && spinner->window() == panel_->window && widget != spinner)
        panel_->canvas->setFocus(Qt::MouseFocusReason);
      return false;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Canvas and window

Canvas::Canvas(PnPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
  setObjectName(QStringLiteral("panelCanvas"));
  // Qt does not clear the background of an opaque widget, so paintEvent has to fill the exposed
  // rectangle itself before it draws anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

void Canvas::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), kBackground);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // The front plate's lettering, in the free strip above the controls.
  int top = height();
  int left = width();
  // The topmost control sets the height of the free strip and the leftmost one the start of the
  // lettering. Without controls the strip is the full canvas height.
  for (const Control* c : panel_->controls) {
    top = std::min(top, c->y());
    left = std::min(left, c->x());
  }
  if (panel_->controls.empty()) left = 8;
  const int strip = top;
  // Below 18 pixels there is no lettering. The limit also keeps the sizes derived from strip
  // readable: at 18 the brand gets 10 px and the subtitle 8 px. A repaint that starts below the
  // strip skips the text work.
  if (strip >= 18 && !title_.isEmpty() && event->rect().top() < strip) {
    QString brand = title_;
    QString subtitle;
    const int dash = title_.indexOf(QLatin1String(" - "));
    // The title is split at its first " - ": "One - Two" gives the brand "One" and the subtitle
    // "Two". A title that begins with the separator stays whole, because dash must be above 0.
    if (dash > 0) {
      brand = title_.left(dash);
      subtitle = title_.mid(dash + 3);
    }
    QFont brandFont = look::font(std::min(15, strip - 8), true);
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    brandFont.setCapitalization(QFont::AllUppercase);
    const qreal baseline = strip - 8;
    p.setFont(brandFont);
    p.setPen(QColor(0xe6, 0xe7, 0xe9));
    const qreal x0 = std::max(left, 4) + 2;
    p.drawText(QPointF(x0, baseline), brand);
    // Measured in capitals because the font draws it in capitals; the subtitle then starts 10
    // pixels after the brand's end.
    qreal x = x0 + QFontMetricsF(brandFont).horizontalAdvance(brand.toUpper()) + 10;
    if (!subtitle.isEmpty()) {
      QFont subFont = look::font(std::min(10, strip - 10), false);
      subFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
      subFont.setCapitalization(QFont::AllUppercase);
      p.setFont(subFont);
      p.setPen(kCaption);
      p.drawText(QPointF(x, baseline), subtitle);
    }
    if (panel_->editing) {
      const QString hint = QStringLiteral(
          "LAYOUT EDITING  \u00b7  drag to move  \u00b7  drag the corner to resize  \u00b7  "
          "arrows nudge, Shift+arrows resize");
      QFont hintFont = look::font(std::min(10, strip - 10), true);
      p.setFont(hintFont);
      p.setPen(kEdit);
      const QRectF box(0, 0, width() - 8, baseline + 3);
      p.drawText(box, Qt::AlignRight | Qt::AlignBottom, hint);
    }
  }

  if (panel_->editing) {
    // A faint 4-pixel grid to place controls against.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x2c, 0x3a, 0x46));
    QVector<QPoint> dots;
    dots.reserve((width() / 8 + 1) * (height() / 8 + 1));
    const QRect area = event->rect();
    // Both start values are rounded up to a multiple of 8, so the dots keep their canvas positions
    // whichever rectangle is repainted. An area that starts at 13 gets its first dot at 16.
    for (int y = (area.top() + 7) / 8 * 8; y <= area.bottom(); y += 8)
      for (int x = (area.left() + 7) / 8 * 8; x <= area.right(); x += 8) dots.append(QPoint(x, y));
    // One call for the whole batch instead of one per dot.
    p.drawPoints(dots.constData(), int(dots.size()));
  }
}

PanelWindow::PanelWindow(PnPanel* panel) : QWidget(nullptr), panel_(panel) {
  setObjectName(QStringLiteral("panelWindow"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
}

void PanelWindow::closeEvent(QCloseEvent* event) {
  // Hidden, not destroyed: the panel and its controls live until PnDestroy.
  panel_->closed = true;
  event->accept();
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
  // Every key that no control took; space and back-quote arrive through the filter.
  panel_->callKeyHandler(event->isAutoRepeat() ? 1 : 0, keyCharacter(event),
                         keyModifiers(event->modifiers()));
  // Reduced to the four real modifiers, so that flags such as the keypad's do not spoil the exact
  // comparison below. Ctrl+Shift+Q does not close the window.
  const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                           Qt::ShiftModifier | Qt::MetaModifier);
  if (event->key() == Qt::Key_Q && held == Qt::ControlModifier) {
    close();
    return;
  }
  // Read after the key handler has run, because the handler may have switched editing off, which
  // also clears the selection.
  if (panel_->editing && panel_->selected) {
    int dx = 0, dy = 0;
    switch (event->key()) {
      case Qt::Key_Left:
        dx = -1;
        break;
      case Qt::Key_Right:
        dx = 1;
        break;
      case Qt::Key_Up:
        dy = -1;
        break;
      case Qt::Key_Down:
        dy = 1;
        break;
      default:
        break;
    }
    if (dx || dy) {
      Control* c = panel_->selected;
      QRect g = c->geometry();
      if (event->modifiers() & Qt::ShiftModifier) {
        // With Shift the arrows move the bottom-right corner: Right widens and Down heightens,
        // down to 8 pixels a side, the same limit as for a mouse drag.
        g.setWidth(std::max(8, g.width() + dx));
        g.setHeight(std::max(8, g.height() + dy));
      } else {
        // A control cannot be nudged past the canvas's left or top edge, while to the right and
        // below the canvas grows with it through fitCanvas.
        g.moveTo(std::max(0, g.x() + dx), std::max(0, g.y() + dy));
      }
      c->setGeometry(g);
      panel_->fitCanvas(false);
      panel_->bubble->showFor(c,
                              QStringLiteral("%1  %2, %3  %4 \u00d7 %5")
                                  .arg(QString::fromStdString(c->name()))
                                  .arg(g.x())
                                  .arg(g.y())
                                  .arg(g.width())
                                  .arg(g.height()),
                              1500);
    }
  }
  event->accept();
}

void PanelWindow::resizeEvent(QResizeEvent*) {
  // A resize can arrive before the canvas has been made.
  if (!panel_->canvas) return;
  const QSize c = panel_->canvas->size();
  // The canvas is centred in a larger window. If the window is smaller, the offset would be
  // negative and is held at 0, so the top left stays visible: 400 wide around a 500 wide canvas
  // gives 0, not -50.
  panel_->canvas->move(std::max(0, (width() - c.width()) / 2),
                       std::max(0, (height() - c.height()) / 2));
}

// Fills the margin that shows around the centred canvas; the window is an opaque widget too.
void PanelWindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), kBackground);
}

// ---------------------------------------------------------------------------
// Value bubble

ValueBubble::ValueBubble(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("panelValueBubble"));
  // The bubble can lie over neighbouring controls, so mouse events have to pass through it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
  hideTimer_.setSingleShot(true);
  QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
}

// The control's geometry is used as it stands, in its parent's coordinates, so the bubble must
// have the same parent as the control. A further call reuses the one bubble and replaces its text,
// place and hide time.
void ValueBubble::showFor(const QWidget* control, const QString& text, int hideAfterMs) {
  text_ = text;
  const QFont font = look::font(10, true);
  const int w = int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 10;
  const int h = 15;
  const QRect g = control->geometry();
  const QWidget* area = parentWidget();
  // The + 1 makes up for QRect::center, which rounds down: a control at x 100 and 24 wide has its
  // centre at 111, so a bubble 40 wide starts at 92 and overhangs by 8 on both sides.
  int x = g.center().x() + 1 - w / 2;
  // The inner max keeps the upper bound from falling below 0 when the bubble is wider than its
  // parent; std::clamp needs ordered bounds.
  x = std::clamp(x, 0, std::max(0, area->width() - w));
  int y = g.y() - h - 2;
  // No room above, so it goes below. QRect::bottom is the last row inside the control, hence + 3
  // for the same gap of 2 pixels as above.
  if (y < 0) y = g.bottom() + 3;
  setGeometry(x, y, w, h);
  raise();
  show();
  update();
  // Zero or less leaves the bubble up until hideSoon or a later call. The timer must then be
  // stopped, or a hide still pending from an earlier call would take the bubble away in the middle
  // of a drag.
  if (hideAfterMs > 0)
    hideTimer_.start(hideAfterMs);
  else
    hideTimer_.stop();
}

void ValueBubble::hideSoon(int ms) { hideTimer_.start(ms); }

void ValueBubble::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kAccent, 1));
  p.setBrush(QColor(0x0d, 0x0e, 0x10, 235));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  p.setFont(look::font(10, true));
  p.setPen(QColor(0xf4, 0xf4, 0xf4));
  p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---------------------------------------------------------------------------
// Control base: layout editing and painting

Control::Control(PnPanel* panel, Kind kind, const char* name)
    : QWidget(panel->canvas), panel_(panel), kind_(kind), name_(name) {
  // The control is a child of the panel's canvas, so the canvas must exist by now. name must not
  // be null: name_ is a std::string, and there is no fallback as there is for captions and texts.
  setObjectName(QString::fromUtf8(name));
  setFocusPolicy(Qt::NoFocus);
  resize(24, 24);
}

void Control::setPlayCursor(Qt::CursorShape shape) {
  // Remembered even while editing, when the editing cursor stays in place; editingChanged applies
  // it once editing ends.
  playCursor_ = shape;
  if (!editing()) setCursor(shape);
}

void Control::editingChanged(bool on) {
  // A drag that was under way when the mode switched is dropped.
  drag_ = Drag::None;
  // Tracking delivers moves with no button held, which mouseMoveEvent needs to change the cursor
  // over the resize corner.
  setMouseTracking(on);
  setCursor(on ? Qt::SizeAllCursor : playCursor_);
  update();
}

// A square of 6 pixels in the bottom-right corner counts as the grip: on a 24 by 24 control,
// positions from 18 up in both directions.
bool Control::nearCorner(QPointF pos) const {
  return pos.x() >= width() - 6 && pos.y() >= height() - 6;
}

void Control::showGeometry() {
  const QRect g = geometry();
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
  // The saved state shields the editing marks below from what paintControl leaves behind, such as
  // the clip rectangle the oscilloscope sets.
  p.save();
  paintControl(p);
  p.restore();
  if (!editing()) return;
  // Layout editing: an outline and the resize grip in the bottom-right corner.
  const bool selected = panel_->selected == this;
  const bool section = kind_ == Kind::Section;
  QColor outline = kEdit;
  if (section && !selected) outline.setAlpha(150);
  QPen pen(outline, selected ? 1.5 : 1.0);
  if (!selected) pen.setDashPattern({3, 2});
  p.setPen(pen);
  // An unselected section gets no tint, since it lies beneath other controls and would colour the
  // whole area behind them.
  p.setBrush(selected ? QColor(0x3f, 0xb6, 0xff, 40) : QColor(0x3f, 0xb6, 0xff, section ? 0 : 22));
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  QPainterPath grip;
  // At most half the shorter side, so the grip does not cover a tiny control.
  const qreal w = width(), h = height(), g = std::min<qreal>(6, std::min(w, h) / 2);
  grip.moveTo(w, h - g);
  grip.lineTo(w, h);
  grip.lineTo(w - g, h);
  grip.closeSubpath();
  p.fillPath(grip, kEdit);
}

void Control::mousePressEvent(QMouseEvent* event) {
  if (!editing()) {
    playPress(event);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  Control* previous = panel_->selected;
  panel_->selected = this;
  // The control selected before has to be repainted to lose its solid outline; this one is
  // repainted at the end.
  if (previous && previous != this) previous->update();
  drag_ = nearCorner(event->position()) ? Drag::Resize : Drag::Move;
  // Global coordinates, because the control moves under the pointer during the drag and local
  // positions would shift with it.
  dragStartGlobal_ = event->globalPosition();
  dragStartGeometry_ = geometry();
  showGeometry();
  update();
}

void Control::mouseMoveEvent(QMouseEvent* event) {
  if (!editing()) {
    playMove(event);
    return;
  }
  if (drag_ == Drag::None) {
    setCursor(nearCorner(event->position()) ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
    return;
  }
  const QPointF d = event->globalPosition() - dragStartGlobal_;
  const int dx = int(std::lround(d.x())), dy = int(std::lround(d.y()));
  // Worked out from the geometry at the press, not from the last move, so rounding and the limits
  // do not add up. After a drag 30 pixels past the left edge, the control moves again once the
  // pointer has come back those 30 pixels.
  QRect g = dragStartGeometry_;
  if (drag_ == Drag::Move) {
    g.moveTo(std::max(0, g.x() + dx), std::max(0, g.y() + dy));
  } else {
    g.setWidth(std::max(8, g.width() + dx));
    g.setHeight(std::max(8, g.height() + dy));
  }
  if (g != geometry()) setGeometry(g);
  showGeometry();
}

void Control::mouseReleaseEvent(QMouseEvent* event) {
  if (!editing()) {
    playRelease(event);
    return;
  }
  if (event->button() != Qt::LeftButton || drag_ == Drag::None) return;
  drag_ = Drag::None;
  // The canvas is refitted when the drag ends, not while it runs, so its size and centring stay
  // still under the pointer.
  panel_->fitCanvas(false);
  bubble()->hideSoon(1200);
}

void Control::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!editing()) {
    playDoubleClick(event);
    return;
  }
  // Qt sends the second press of a quick pair as a double click. Without this a drag begun with it
  // would not start.
  mousePressEvent(event);
}

void Control::wheelEvent(QWheelEvent* event) {
  if (!editing()) {
    playWheel(event);
    return;
  }
  // Taken without effect, so that turning the wheel over a control changes no value while the
  // layout is edited.
  event->accept();
}

// Qt reports 120 units for one notch of an ordinary wheel. Fine devices send less, which gives a
// fraction: 30 units are 0.25. The horizontal delta is used when the vertical one is 0.
double Control::wheelNotches(const QWheelEvent* event) {
  const QPoint a = event->angleDelta();
  const int d = a.y() != 0 ? a.y() : a.x();
  return d / 120.0;
}

// Whole steps for controls that cannot move by fractions. Small deltas are kept in wheelRemainder_
// until they make 120: three events of 50 return 0, 0 and 1 and leave 30.
int Control::wheelSteps(const QWheelEvent* event) {
  const QPoint a = event->angleDelta();
  const int d = a.y() != 0 ? a.y() : a.x();
  // The rest from the other direction is dropped, so that a reversal acts at once: with 80 stored,
  // a delta of -120 gives -1 and not 0.
  if ((d > 0) != (wheelRemainder_ > 0)) wheelRemainder_ = 0;  // direction changed
  wheelRemainder_ += d;
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ -= steps * 120;
  return steps;
}

// ---------------------------------------------------------------------------
// Section and label

Section::Section(PnPanel* panel, const char* name, const char* caption)
    : Control(panel, Kind::Section, name), caption_(QString::fromUtf8(caption ? caption : "")) {
  resize(120, 60);
}

void Section::paintControl(QPainter& p) {
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, kSectionTop);
  fill.setColorAt(1, kSectionBottom);
  p.setPen(QPen(kSectionBorder, 1));
  p.setBrush(fill);
  p.drawRoundedRect(r, 4, 4);
  // A lighter top edge, as on a bevelled metal plate.
  p.setPen(QPen(QColor(255, 255, 255, 18), 1));
  p.drawLine(QPointF(4, 1.5), QPointF(width() - 4, 1.5));
  // Without a caption, or too low to hold one, the section is just the plate.
  if (caption_.isEmpty() || height() < 14) return;
  QFont font = look::font(9, true);
  font.setCapitalization(QFont::AllUppercase);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
  p.setFont(font);
  const QFontMetricsF fm(font);
  const qreal textWidth = fm.horizontalAdvance(caption_.toUpper()) + caption_.size();
  const qreal baseline = 3 + fm.ascent();
  p.setPen(kCaption);
  p.drawText(QPointF(7, baseline), caption_);
  // Silkscreen rule from the caption to the right edge.
  const qreal lineY = std::floor(3 + fm.ascent() / 2 + fm.ascent() / 4) + 0.5;
  const qreal x0 = 7 + textWidth + 5;
  // A caption that reaches close to the right edge leaves no room for the rule.
  if (x0 < width() - 10) {
    p.setPen(QPen(QColor(0x3f, 0x43, 0x4a), 1));
    p.drawLine(QPointF(x0, lineY), QPointF(width() - 7, lineY));
  }
}

Label::Label(PnPanel* panel, const char* name, const char* text)
    : Control(panel, Kind::Label, name), text_(QString::fromUtf8(text ? text : "")) {
  resize(40, 10);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks go to what lies beneath
}

void Label::editingChanged(bool on) {
  // While editing the label has to receive the mouse itself, or it could not be selected and
  // dragged. Afterwards clicks pass through it again.
  setAttribute(Qt::WA_TransparentForMouseEvents, !on);
  Control::editingChanged(on);
}

void Label::paintControl(QPainter& p) {
  // The text size follows the label's height within 6 to 11 pixels: a height of 10 gives 9.
  // fittingFont then reduces it further if the width demands it.
  const qreal px = std::clamp<qreal>(height() - 1, 6, 11);
  p.setFont(fittingFont(text_, px, false, width()));
  p.setPen(kLabel);
  p.drawText(QRectF(rect()).adjusted(-2, -2, 2, 2), Qt::AlignCenter, text_);
}

// ---------------------------------------------------------------------------
// Knob and fader

UnitControl::UnitControl(PnPanel* panel, Kind kind, const char* name, float* value)
    : Control(panel, kind, name), value_(value) {
  setPlayCursor(Qt::SizeVerCursor);
  sync();
}

// Reads the variable into shown_, limited to 0..1, and does not write the limited value back.
// Changes made by the program become visible through this call, not by themselves.
void UnitControl::sync() {
  shown_ = value_ ? float(clamp01(*value_)) : 0.0f;
  update();
}

void UnitControl::setByUser(double value) {
  const float v = float(clamp01(value));
  // This also protects a value outside the range. If the variable holds 1.7, the control shows 1;
  // pushing it further up gives 1 again and the variable keeps its 1.7.
  if (v == shown_) return;  // nothing moved: the variable keeps what it holds
  shown_ = v;
  if (value_) *value_ = v;
  update();
}

void UnitControl::showValueBubble(int hideAfterMs) {
  bubble()->showFor(this, QString::number(shown_, 'f', 3), hideAfterMs);
}

void UnitControl::playWheel(QWheelEvent* event) {
  // One notch is a fiftieth of the range, or a five-hundredth with Shift: from 0.5 up to 0.52 or
  // 0.502. Fractions of a notch count in proportion.
  const double notch = (event->modifiers() & Qt::ShiftModifier) ? 0.002 : 0.02;
  setByUser(shown_ + wheelNotches(event) * notch);
  showValueBubble(900);
  event->accept();
}

void UnitControl::playRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  bubble()->hideSoon(700);
}

Knob::Knob(PnPanel* panel, const char* name, float* value)
    : UnitControl(panel, Kind::Knob, name, value) {}

void Knob::playPress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  dragStart_ = event->globalPosition();
  dragStartValue_ = shown_;
  // Zero keeps the bubble up for as long as the button is held; playRelease then lets it fade out.
  showValueBubble(0);
}

void Knob::playMove(QMouseEvent* event) {
  if (!dragging_) return;
  // Vertical drag: 160 pixels sweep the whole range, ten times finer with Shift.
  const QPointF pos = event->globalPosition();
  const double dy = pos.y() - dragStart_.y();
  // The reference point moves along with each event, so pressing or releasing Shift in the middle
  // of a drag changes the speed from there on without making the value jump.
  dragStart_ = pos;
  const double perPixel = (event->modifiers() & Qt::ShiftModifier) ? 1.0 / 1600 : 1.0 / 160;
  // Screen y grows downwards, hence the minus: 40 pixels up add 0.25, or 0.025 with Shift. The sum
  // is kept in its own variable and limited at once, so after overshooting an end the knob turns
  // back with the first pixel.
  dragStartValue_ = clamp01(dragStartValue_ - dy * perPixel);
  setByUser(dragStartValue_);
  showValueBubble(0);
}

void Knob::paintControl(QPainter& p) {
  const qreal s = std::min(width(), height());
  const QRectF square((width() - s) / 2, (height() - s) / 2, s, s);
  const QPointF c = square.center();
  const qreal arcWidth = std::max<qreal>(2.0, s * 0.09);
  // Inset by half the pen width, as the stroke lies on both sides of the arc's line and would
  // otherwise be cut off at the edge.
  const QRectF arcRect = square.adjusted(arcWidth / 2 + 0.5, arcWidth / 2 + 0.5,
                                         -arcWidth / 2 - 0.5, -arcWidth / 2 - 0.5);
  const double v = shown_;
  // The scale: a 270-degree arc from seven o'clock to five o'clock, lit up to the value.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kArcTrack, arcWidth, Qt::SolidLine, Qt::FlatCap));
  // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock. The start
  // is 225 degrees and the negative span runs clockwise.
  p.drawArc(arcRect, 225 * 16, -270 * 16);
  if (v > 0) {
    p.setPen(QPen(kAccent, arcWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arcRect, 225 * 16, int(std::lround(-270 * 16 * v)));
  }
  // The cap.
  const qreal r = s / 2 - arcWidth - 1.6;
  // On a very small knob the arc leaves no room for a cap or a pointer.
  if (r <= 1) return;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 110));
  p.drawEllipse(c + QPointF(0, 0.7), r + 0.8, r + 0.8);
  QRadialGradient body(c - QPointF(r * 0.35, r * 0.45), r * 1.6);
  body.setColorAt(0, QColor(0x6a, 0x6e, 0x76));
  body.setColorAt(0.55, QColor(0x3c, 0x3f, 0x45));
  body.setColorAt(1, QColor(0x22, 0x24, 0x28));
  p.setBrush(body);
  p.setPen(QPen(QColor(0x14, 0x15, 0x17), 0.8));
  p.drawEllipse(c, r, r);
  // The pointer.
  const double angle = (225.0 - 270.0 * v) * M_PI / 180.0;
  const QPointF dir(std::cos(angle), -std::sin(angle));
  p.setPen(
      QPen(QColor(0xf6, 0xf6, 0xf6), std::max<qreal>(1.6, s * 0.075), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + dir * (r * 0.25), c + dir * (r * 0.92));
}

Fader::Fader(PnPanel* panel, const char* name, float* value)
    : UnitControl(panel, Kind::Fader, name, value) {
  resize(17, 101);
}

// The pixels the cap can move, by the same sum as t in capRect; the two must stay equal or the cap
// drifts away from the pointer. At least 1, since the mouse code divides by it.
double Fader::travel() const {
  const double capH = capRect(0).height();
  return std::max(1.0, height() - capH - 2);
}

// Maps a value to the cap's rectangle, with 1 at the top and a margin of one pixel at both ends.
// At the initial height of 101 the cap is 9 high and the travel 90, so value 1 puts its top at 1
// and value 0 at 91.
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
  // Two pixels more above and below make the cap easier to grab; a press in that margin does not
  // move it.
  const QRectF cap = capRect(shown_).adjusted(0, -2, 0, 2);
  if (cap.contains(event->position())) {
    dragStartValue_ = shown_;
  } else {
    // A press beside the cap brings the cap there, then the drag goes on from it.
    const double capH = capRect(0).height();
    // The inverse of capRect, aimed at the cap's centre. At height 101 a press at y 50.5 gives 1 -
    // (50.5 - 1 - 4.5) / 90 = 0.5.
    dragStartValue_ = clamp01(1 - (event->position().y() - 1 - capH / 2) / travel());
    setByUser(dragStartValue_);
  }
  showValueBubble(0);
}

void Fader::playMove(QMouseEvent* event) {
  if (!dragging_) return;
  const QPointF pos = event->globalPosition();
  const double dy = pos.y() - dragStart_.y();
  dragStart_ = pos;
  const double scale = (event->modifiers() & Qt::ShiftModifier) ? 0.1 : 1.0;
  // The cap follows the pointer one to one: 45 pixels of a travel of 90 change the value by 0.5,
  // or by 0.05 with Shift.
  dragStartValue_ = clamp01(dragStartValue_ - dy * scale / travel());
  setByUser(dragStartValue_);
  showValueBubble(0);
}

void Fader::paintControl(QPainter& p) {
  const QRectF cap = capRect(shown_);
  const qreal cx = width() / 2.0;
  // The cap's centre at both ends of the range. Marks and slot are laid out between these, not
  // between the widget's edges, so the cap's line meets a mark at each quarter.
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
    QColor dim = kAccent;
    dim.setAlpha(190);
    p.setBrush(dim);
    p.drawRect(lit);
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

// ---------------------------------------------------------------------------
// Check button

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
  // Any value but 0 in the variable shows as on, and so does not get normalised here; setByUser
  // writes 1 or 0.
  shown_ = value_ && *value_ != 0;
  update();
}

void CheckButton::setByUser(bool on) {
  shown_ = on;
  if (value_) *value_ = on ? 1 : 0;
  update();
}

void CheckButton::playPress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Steps act on press, as on a hardware sequencer; a drag paints the same state on.
  paintState_ = !shown_;
  setByUser(paintState_);
  painting_ = true;
}

// The second press of a quick pair toggles again, so fast clicking does not lose a press.
void CheckButton::playDoubleClick(QMouseEvent* event) { playPress(event); }

void CheckButton::playMove(QMouseEvent* event) {
  if (!painting_) return;
  QWidget* area = parentWidget();
  // The button pressed first keeps receiving the moves while the mouse is held, so the one under
  // the pointer has to be looked up in the parent's coordinates. Other kinds of control fail the
  // cast and are passed over.
  QWidget* under = area->childAt(mapTo(area, event->position().toPoint()));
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

// ---------------------------------------------------------------------------
// Spinner

Spinner::Spinner(PnPanel* panel, const char* name, float* value, float minimum, float maximum,
                 unsigned decimals)
    : Control(panel, Kind::Spinner, name),
      value_(value),
      minimum_(std::min(minimum, maximum)),
      maximum_(std::max(minimum, maximum)),
      decimals_(std::min(decimals, 6u)),
      step_(std::pow(10.0, -double(std::min(decimals, 6u)))) {
  // std::min and std::max return their first argument when a NaN is involved. A NaN minimum
  // therefore reaches both ends and the range becomes 0 to 0; a NaN maximum leaves both ends at
  // the minimum.
  if (std::isnan(minimum_)) minimum_ = 0;
  if (std::isnan(maximum_)) maximum_ = minimum_;
  resize(40, 14);
  setFocusPolicy(Qt::NoFocus);  // focus only through a click on the number, set by hand
  repeat_.setSingleShot(false);
  QObject::connect(&repeat_, &QTimer::timeout, this, [this] { repeatStep(); });
  sync();
}

// std::clamp needs the lower bound not to exceed the upper one, which the constructor's ordering
// provides. NaN would slip through the comparisons and is mapped to the minimum.
double Spinner::clamped(double v) const {
  if (std::isnan(v)) return minimum_;
  return std::clamp(v, minimum_, maximum_);
}

void Spinner::sync() {
  // The variable's value is kept unlimited here, and limited when it is shown or stepped from; the
  // variable itself is not touched.
  shown_ = value_ ? double(*value_) : minimum_;
  // If the field has the focus, its text is replaced as well, and an entry that was not yet
  // committed is lost.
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
  // Limited, rounded to the step, then limited again, because rounding can leave the range: with
  // no decimals and a maximum of 10.5, the value 10.5 rounds to 11 and comes back to 10.5.
  v = clamped(std::round(clamped(v) / step_) * step_);
  const float f = float(v);
  // Compared after conversion to float, the precision the variable has, so a rounding difference
  // in double does not count as a change.
  if (double(f) == shown_) return;
  shown_ = f;
  if (value_) *value_ = f;
  if (typing_) {
    buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
    replaceAll_ = true;
  }
  update();
}

void Spinner::stepBy(int steps) {
  // Steps land on the grid of the shown decimals: 120.3 goes up to 121 and down to 120.
  const double k = shownClamped() / step_;
  // The small tolerance absorbs float error. A float 0.3 divided by 0.1 is slightly above 3; a
  // plain ceil would make 4, and stepping down would end at 0.3 again. With the tolerance the base
  // is 3 and the result 0.2.
  const double base = steps > 0 ? std::floor(k + 1e-6) : std::ceil(k - 1e-6);
  setByUser((base + steps) * step_);
}

void Spinner::repeatStep() {
  // Also ends the repetition if layout editing began while an arrow was held.
  if (repeatDirection_ == 0 || editing()) {
    repeat_.stop();
    return;
  }
  // The first tick comes after the longer delay set in playPress; from then on the interval is 55
  // ms.
  repeat_.setInterval(55);
  stepBy(repeatDirection_);
}

void Spinner::commitTyping() {
  // replaceAll_ means that nothing has been typed since the text was last set, so there is nothing
  // to commit. This makes repeated calls harmless, as when Enter commits and the loss of focus
  // commits again.
  if (!typing_ || replaceAll_) return;
  bool ok = false;
  // A decimal comma is accepted like a point. An empty text, a lone "-" or "1.2.3" fails to
  // convert, and the old value stays.
  const double v = buffer_.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  replaceAll_ = true;
  if (ok && std::isfinite(v)) setByUser(v);
  // Needed even after setByUser, which returns early when the value is unchanged. If 120.3 is
  // shown with one decimal and "120.34" is typed, the field has to go back to "120.3".
  buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
  update();
}

// Puts the current value back in the field. With replaceAll_ set, the commitTyping that follows in
// focusOutEvent does nothing, so callers cancel first and clear the focus afterwards.
void Spinner::cancelTyping() {
  replaceAll_ = true;
  buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
  update();
}

// Shared by the painting and the hit test in playPress, so the two agree. A height of 14 gives 8
// pixels.
int Spinner::arrowWidth() const { return std::clamp(int(std::lround(height() * 0.6)), 6, 11); }

void Spinner::editingChanged(bool on) {
  if (on) {
    repeat_.stop();
    repeatDirection_ = 0;
    dragging_ = pressedOnNumber_ = false;
    if (hasFocus()) {
      // Cancelled before the focus goes, or focusOutEvent would commit the half-typed text.
      cancelTyping();
      clearFocus();
    }
  }
  Control::editingChanged(on);
}

void Spinner::focusInEvent(QFocusEvent*) {
  if (editing()) return;
  typing_ = true;
  // The first key typed replaces the number as a whole, as in a field whose text is selected.
  replaceAll_ = true;
  buffer_ = QString::number(shownClamped(), 'f', int(decimals_));
  update();
}

void Spinner::focusOutEvent(QFocusEvent*) {
  // Must come before typing_ is cleared, because commitTyping does nothing without it.
  commitTyping();
  typing_ = false;
  update();
}

void Spinner::playPress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int steps = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
  if (event->position().x() >= width() - arrowWidth()) {
    // Takes in the typed number first, so that the step starts from it.
    commitTyping();
    // Holds both direction and size, 1 or 10 steps, for the repetition; 0 means no arrow is held.
    // The upper half of the arrow column steps up.
    repeatDirection_ = event->position().y() < height() / 2.0 ? steps : -steps;
    stepBy(repeatDirection_);
    repeat_.start(400);  // held: repeats after 0.4 s
    update();
    return;
  }
  // Still open whether this is a click or a drag: playMove decides by distance, and playRelease
  // gives the field the focus if it stayed a click.
  pressedOnNumber_ = true;
  dragging_ = false;
  dragStart_ = event->globalPosition();
  dragStartValue_ = shownClamped();
}

void Spinner::playDoubleClick(QMouseEvent* event) { playPress(event); }

void Spinner::playMove(QMouseEvent* event) {
  if (!pressedOnNumber_) return;
  const double dy = dragStart_.y() - event->globalPosition().y();
  // Less than 3 pixels of movement still counts as a click, so a slightly unsteady hand can open
  // the field for typing.
  if (!dragging_ && std::abs(dy) < 3) return;
  if (!dragging_) {
    dragging_ = true;
    // A drag replaces unfinished typing instead of committing it.
    if (typing_) cancelTyping();
  }
  // Drag up or down on the number: a step every 4 pixels, ten with Shift.
  const int per = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
  // Counted from the press, not from the last move, so returning to the starting height returns to
  // the starting step. 20 pixels up make 5 steps, or 50 with Shift; pressing Shift midway rescales
  // the whole distance.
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
  // Deltas too small for a whole step are collected by wheelSteps and do not disturb the typing.
  if (steps == 0) return;
  commitTyping();
  stepBy(steps * ((event->modifiers() & Qt::ShiftModifier) ? 10 : 1));
}

void Spinner::keyPressEvent(QKeyEvent* event) {
  if (editing() || !typing_) {
    // Ignoring the event lets Qt pass it to the parents, up to the window, which calls the key
    // handler.
    event->ignore();
    return;
  }
  const int key = event->key();
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const QString text = event->text();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      commitTyping();
      // The focus loss calls commitTyping once more, which finds nothing left to do. The keys that
      // return here are not ignored, so neither the window nor the key handler sees them.
      clearFocus();
      return;
    case Qt::Key_Escape:
      cancelTyping();
      clearFocus();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      // The typed number is taken in before stepping, and the field stays open for more typing.
      commitTyping();
      int steps = (key == Qt::Key_PageUp || key == Qt::Key_PageDown || shift) ? 10 : 1;
      if (key == Qt::Key_Down || key == Qt::Key_PageDown) steps = -steps;
      stepBy(steps);
      return;
    }
    case Qt::Key_Backspace:
      // With the whole number still marked, Backspace clears it; after that it removes one
      // character at a time.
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
    const QChar c = text.at(0);
    // Filters characters, not the form of the number: "1-2" can be typed and is turned down in
    // commitTyping. A point or comma needs decimals, a minus a range that reaches below 0.
    const bool allowed = c.isDigit() ||
                         ((c == QLatin1Char('.') || c == QLatin1Char(',')) && decimals_ > 0) ||
                         (c == QLatin1Char('-') && minimum_ < 0);
    if (allowed) {
      if (replaceAll_) {
        buffer_.clear();
        replaceAll_ = false;
      }
      // Characters beyond 12 are dropped, but the key still counts as taken and does not go on to
      // the key handler.
      if (buffer_.size() < 12) buffer_ += c;
      update();
      return;
    }
  }
  event->ignore();  // not for the field: goes on to the window and the key handler
}

void Spinner::paintControl(QPainter& p) {
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool focused = typing_;
  p.setPen(QPen(focused ? kLcd : QColor(0x3c, 0x40, 0x46), 1));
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
  p.fillPath(up, repeatDirection_ > 0 ? kLcd : arrow);
  p.fillPath(down, repeatDirection_ < 0 ? kLcd : arrow);
  // The number, in amber as on a segment display.
  const QString text = shownText();
  const QRectF field(2, 0, ax - 4, height());
  QFont font = look::monoFont(std::clamp<qreal>(height() - 2, 6, 14), true);
  // Shrinks until the number fits beside the arrows, but not below 6 pixels.
  while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > field.width())
    font.setPixelSize(font.pixelSize() - 1);
  p.setFont(font);
  const QFontMetricsF fm(font);
  const qreal tw2 = fm.horizontalAdvance(text);
  const qreal baseline = std::round((height() + fm.capHeight()) / 2.0);
  // Right-aligned, so the digits keep their places while the length of the number changes.
  const qreal tx = field.right() - tw2;
  // Drawn as a selection to show that the next character replaces everything. Once typing has
  // begun, the cursor line below takes its place.
  if (typing_ && replaceAll_ && !text.isEmpty()) {
    QColor sel = kLcd;
    sel.setAlpha(200);
    p.fillRect(QRectF(tx - 1, 2, tw2 + 2, height() - 4), sel);
    p.setPen(QColor(0x10, 0x10, 0x10));
  } else {
    p.setPen(kLcd);
  }
  p.drawText(QPointF(tx, baseline), text);
  if (typing_ && !replaceAll_) {
    p.setPen(QPen(kLcd, 1));
    const qreal cx = field.right() + 1;
    p.drawLine(QPointF(cx, 2), QPointF(cx, height() - 2));
  }
}

// ---------------------------------------------------------------------------
// Oscilloscope

Oscilloscope::Oscilloscope(PnPanel* panel, const char* name)
    : Control(panel, Kind::Oscilloscope, name) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // nothing beneath is repainted with each block
  resize(228, 100);
}

// Copies the block, so the caller may reuse its buffer after the return. A null pointer or a count
// of 0 empties the trace. As it calls update(), it belongs on the GUI thread.
void Oscilloscope::stream(unsigned count, const std::int16_t* samples) {
  if (!samples) count = 0;
  samples_.assign(samples, samples + count);
  ++blocks_;
  update();  // repainted with the next frame, never here
}

QPixmap Oscilloscope::screenImage() const {
  // The frame and graticule change only with the size: drawn once into a pixmap.
  const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
  // The size in device pixels is the key of the cache, so a resize redraws the image and so does a
  // new pixel ratio: 228 by 100 at ratio 2 needs 456 by 200.
  if (!background_.isNull() && background_.size() == size() * dpr) return background_;
  QPixmap image(size() * dpr);
  image.setDevicePixelRatio(dpr);
  image.fill(kBackground);  // the corners: the plate the scope is set into
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(kSectionBorder, 1));
  p.setBrush(QColor(0x06, 0x0e, 0x09));
  p.drawRoundedRect(outer, 4, 4);
  const QRectF screen = screenRect();
  if (screen.width() >= 2 && screen.height() >= 2) {
    p.setClipRect(screen);
    // Graticule: ten divisions across, quarters up and down, the centre line brighter.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0x12, 0x2e, 0x1d), 1, Qt::DotLine));
    for (int i = 1; i < 10; ++i) {
      const int x = int(std::round(screen.left() + screen.width() * i / 10.0));
      p.drawLine(x, int(screen.top()), x, int(screen.bottom()));
    }
    for (int i : {1, 3}) {
      const int y = int(std::round(screen.top() + screen.height() * i / 4.0));
      p.drawLine(int(screen.left()), y, int(screen.right()), y);
    }
    const qreal cy = std::floor(screen.center().y());
    p.setPen(QPen(QColor(0x1e, 0x55, 0x33), 1));
    p.drawLine(QPointF(screen.left(), cy), QPointF(screen.right(), cy));
  }
  p.end();
  background_ = image;
  return background_;
}

QRectF Oscilloscope::screenRect() const { return QRectF(rect()).adjusted(3, 3, -3, -3); }

// The image covers the whole widget, corners included, as an opaque widget requires; the trace is
// then clipped to the screen inside the frame.
void Oscilloscope::paintControl(QPainter& p) {
  p.drawPixmap(0, 0, screenImage());
  const QRectF screen = screenRect();
  if (screen.width() < 2 || screen.height() < 2) return;
  p.setClipRect(screen);
  const std::size_t n = samples_.size();
  if (n == 0) return;
  // One stroke per device pixel column from the column's lowest to its highest sample
  // (joined to the column before), so no peak falls between columns. Plain rectangle
  // fills without antialiasing: 20 frames a second must cost next to nothing.
  p.setRenderHint(QPainter::Antialiasing, false);
  const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
  const int left = int(std::ceil(screen.left() * dpr));
  // At ratio 1 and a width of 228 the screen runs from 3 to 225, which makes 222 columns.
  const int columns = std::max(1, int(std::floor(screen.right() * dpr)) - left);
  const qreal top = screen.top() * dpr, bottom = screen.bottom() * dpr;
  // One logical pixel of the half height is held back for the thickness of the trace. At height
  // 100 and ratio 1, mid is 50 and half is 46.
  const qreal mid = (top + bottom) / 2, half = (bottom - top) / 2 - dpr;
  p.save();
  p.scale(1 / dpr, 1 / dpr);  // device pixels
  std::vector<QRect> core, glow;
  core.reserve(std::size_t(columns));
  glow.reserve(std::size_t(columns));
  for (int c = 0; c < columns; ++c) {
    // Samples a up to b belong to column c. The product is formed in double, so a long block
    // cannot overflow. With 444 samples on 222 columns, column 10 takes samples 20 and 21.
    std::size_t a = std::size_t(double(c) * n / columns);
    std::size_t b = std::size_t(double(c + 1) * n / columns);
    // With fewer samples than columns the share can be empty; it then gets one sample, so
    // neighbouring columns repeat the same value.
    if (b <= a) b = a + 1;
    if (b > n) b = n;
    // Taking in the last sample of the column before is what joins the strokes on a steep edge.
    if (a > 0) --a;
    int lo = samples_[a], hi = samples_[a];
    for (std::size_t i = a; i < b; ++i) {
      lo = std::min<int>(lo, samples_[i]);
      hi = std::max<int>(hi, samples_[i]);
    }
    // The highest sample gives the smaller y. In the example above, a sample of 16384 lies at 50 -
    // 23 = 27.
    const int yTop = int(std::floor(mid - hi * half / 32768.0));
    const int yBottom = int(std::floor(mid - lo * half / 32768.0));
    const int x = left + c;
    const int th = int(std::ceil(dpr));  // the trace is at least one logical pixel thick
    core.emplace_back(x, yTop, 1, yBottom - yTop + th);
    // The glow reaches one thickness beyond the core on all four sides. It is painted first,
    // below, so that the core stays bright on top.
    glow.emplace_back(x - th, yTop - th, 1 + 2 * th, yBottom - yTop + 3 * th);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x40, 0xff, 0x80, 28));
  p.drawRects(glow.data(), int(glow.size()));
  p.setBrush(QColor(0x7d, 0xff, 0xa0));
  p.drawRects(core.data(), int(core.size()));
  p.restore();
}

// ---------------------------------------------------------------------------
// Button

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
  // Moves without the left button are no part of a press.
  if (!(event->buttons() & Qt::LeftButton)) return;
  const bool inside = rect().contains(event->position().toPoint());
  // Leaving the button with the mouse held lets it spring up, and coming back presses it again. A
  // release outside therefore cancels the click.
  if (inside != pressed_) {
    pressed_ = inside;
    update();
  }
}

void Button::playRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  // The state is settled and the repaint requested before the handler runs, so the button does not
  // look pressed while a dialog is open. The call stays last: nothing in the button is used after
  // it.
  pressed_ = false;
  update();
  if (click && handler_) handler_(user_);  // may open a dialog with its own event loop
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
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 130));
  p.drawRoundedRect(r.translated(0, 1), 3, 3);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  // No highlight under the pointer while the layout is edited, since a click then selects and does
  // not trigger.
  const bool hot = hovered_ && !editing();
  if (pressed_) {
    g.setColorAt(0, QColor(0x24, 0x26, 0x2a));
    g.setColorAt(1, QColor(0x30, 0x33, 0x38));
  } else {
    g.setColorAt(0, hot ? QColor(0x5a, 0x5e, 0x66) : QColor(0x4d, 0x51, 0x58));
    g.setColorAt(1, hot ? QColor(0x3c, 0x3f, 0x45) : QColor(0x33, 0x36, 0x3b));
  }
  p.setBrush(g);
  p.setPen(QPen(pressed_ ? kAccent : QColor(0x1a, 0x1b, 0x1e), 1));
  p.drawRoundedRect(pressed_ ? r.translated(0, 0.5) : r, 3, 3);
  if (!pressed_) {
    p.setPen(QPen(QColor(255, 255, 255, 35), 1));
    p.drawLine(QPointF(r.left() + 3, r.top() + 1), QPointF(r.right() - 3, r.top() + 1));
  }
  const qreal px = std::clamp<qreal>(height() * 0.42, 7, 13);
  p.setFont(fittingFont(text_.toUpper(), px, true, r.width() - 4));
  QFont f = p.font();
  f.setCapitalization(QFont::AllUppercase);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  p.setFont(f);
  p.setPen(pressed_ ? kAccent : QColor(0xee, 0xee, 0xee));
  p.drawText(pressed_ ? r.translated(0, 0.5) : r, Qt::AlignCenter, text_);
}

}  // namespace vimbrel::panel

// ---------------------------------------------------------------------------
// The panel record

using namespace vimbrel::panel;

void PnPanel::add(Control* control) {
  controls.push_back(control);
  byName.emplace(control->name(), control);                // the first control of a name keeps it
  // Each new section goes to the very bottom, so of two overlapping sections the one added later
  // lies beneath.
  if (control->kind() == Kind::Section) control->lower();  // frames lie under everything
  // A control added during editing missed the call from setEditing and is switched over here.
  if (editing) control->editingChanged(true);
  // Qt does not show a child by itself when it is added to a parent that is already visible.
  control->show();
  // The new control is on top of its siblings, so the bubble is raised above it again.
  bubble->raise();
}

// Has the controls read their variables again; the program calls for this after changing values
// itself.
void PnPanel::syncAll() {
  for (Control* c : controls) c->sync();
}

// Fits the canvas around the controls, with at least 120 by 60 pixels. Without shrink it can grow
// but not get smaller, so pulling a control inwards while editing does not make the panel
// contract.
void PnPanel::fitCanvas(bool shrink) {
  int w = 0, h = 0;
  for (const Control* c : controls) {
    const QRect g = c->geometry();
    // x plus width is the first column past the control; QRect::right would be one less and cut
    // off the last column.
    w = std::max(w, g.x() + g.width());
    h = std::max(h, g.y() + g.height());
  }
  w = std::max(w, 120);
  h = std::max(h, 60);
  if (!shrink) {
    w = std::max(w, canvas->width());
    h = std::max(h, canvas->height());
  }
  const QSize size(w, h);
  if (canvas->size() != size) canvas->setFixedSize(size);
  window->setMinimumSize(size);
  // Before the first showing the window takes exactly the canvas's size. Later it is enlarged only
  // as far as needed, which respects a size chosen by the user: a 400 by 300 window with a 450 by
  // 200 canvas becomes 450 by 300.
  if (!shown)
    window->resize(size);
  else if (window->width() < w || window->height() < h)
    window->resize(window->size().expandedTo(size));
  // Keep the canvas centred (resizeEvent does it when the window's size changes).
  const QSize ws = window->size();
  canvas->move(std::max(0, (ws.width() - w) / 2), std::max(0, (ws.height() - h) / 2));
}

void PnPanel::setEditing(bool on) {
  // A repeated call has no effect; otherwise editingChanged would break off a drag in progress.
  if (on == editing) return;
  // Set before the controls are told, so that whatever they check in editingChanged sees the new
  // mode.
  editing = on;
  for (Control* c : controls) c->editingChanged(on);
  if (!on) selected = nullptr;
  // A bubble shown without a hide time would otherwise stay after its drag was dropped.
  bubble->hide();
  // The canvas draws the hint and the grid itself, so it has to be repainted along with the
  // controls.
  canvas->update();
}

void PnPanel::callKeyHandler(int repeat, int character, std::uint32_t modifiers) const {
  // Without a handler, keys are dropped silently. keyUser is handed back unchanged as the first
  // argument; repeat is 1 for a press made by holding the key.
  if (keyHandler) keyHandler(keyUser, repeat, character, modifiers);
}
