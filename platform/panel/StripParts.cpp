// What the panel's own strips in the title band are made of: their buttons, their state words,
// and the announcer that tells screen readers of a change as it happens.
#include "platform/panel/StripParts.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"

namespace vimbrel::panel {

namespace {
constexpr qreal kWordPixels = 10;
constexpr qreal kWordSpacing = 1.0;
constexpr int kWordRightPad = 6;  // between the word and the button right of it

QFont wordFont(qreal pixels) {
  QFont f = look::font(pixels, true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, kWordSpacing);
  return f;
}
}  // namespace

Strip::Strip(PnPanel* panel, QWidget* canvas) : QWidget(canvas), panel_(panel) {
  // Takes a click's focus before the canvas can, to give it back.
  setFocusPolicy(Qt::ClickFocus);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now != this && now->window() == window()) before_ = now;
  });
}

void Strip::focusInEvent(QFocusEvent* event) {
  if (event->reason() != Qt::MouseFocusReason) return;
  if (before_)
    before_->setFocus(Qt::OtherFocusReason);
  else
    parentWidget()->setFocus(Qt::OtherFocusReason);
}

void Strip::placeWordAndButton(const QRect& area, int wordWidth, QWidget* word, QWidget* button) {
  const double z = panel_->zoom;
  setGeometry(panel_->onCanvas(area));
  word->setGeometry(QRect(0, 0, int(wordWidth * z), int(area.height() * z)));
  button->setGeometry(QRect(QPoint(int(wordWidth * z), 0),
                            QPoint(int(area.width() * z) - 1, int(area.height() * z) - 1)));
  panel_->focusWalk.joinSection(area, {button}, true);
  raise();
  update();
}

StripButton::StripButton(PnPanel* panel, QWidget* parent) : QPushButton(parent), panel_(panel) {
  // Tab stops, but a click does not take the keyboard from the control that has it.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

void StripButton::setLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

void StripButton::keyPressEvent(QKeyEvent* event) {
  // Enter presses the focused button as it does a focused Load or Save. Space never comes
  // here: it is the key handler's alone.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  event->ignore();  // the window's keys (Control+P, Tab, ...) go on to the window
}

void StripButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void StripButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void StripButton::paintPlate(QPainter& p, int w, int h) const {
  const QRectF r = QRectF(0, 0, w, h).adjusted(1, 1, -1, -1.5);
  const bool down = isDown();
  const bool hot = hovered_ && !down;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 130));
  p.drawRoundedRect(r.translated(0, 1), 3, 3);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, down  ? QColor(0x24, 0x26, 0x2a)
                  : hot ? QColor(0x5a, 0x5e, 0x66)
                        : QColor(0x4d, 0x51, 0x58));
  g.setColorAt(1, down  ? QColor(0x30, 0x33, 0x38)
                  : hot ? QColor(0x3c, 0x3f, 0x45)
                        : QColor(0x33, 0x36, 0x3b));
  p.setBrush(g);
  p.setPen(QPen(lit_ || down ? look::kAccent : QColor(0x1a, 0x1b, 0x1e), 1));
  p.drawRoundedRect(r, 3, 3);
  if (hasFocus()) {
    p.setPen(QPen(look::kFocus, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0, 0, w, h).adjusted(0.75, 0.75, -0.75, -0.75), 3.5, 3.5);
  }
}

StatusWord::StatusWord(PnPanel* panel, const char* objectName, QWidget* parent)
    : QWidget(parent), panel_(panel) {
  setObjectName(QString::fromLatin1(objectName));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void StatusWord::setWord(const QString& word, const QString& description, bool lit) {
  const bool changed = word != word_ || lit != lit_;
  word_ = word;
  lit_ = lit;
  // Qt tells screen readers of each change of the name or description.
  if (accessibleName() != word) setAccessibleName(word);
  if (accessibleDescription() != description) setAccessibleDescription(description);
  if (changed) update();
}

qreal statusWordWidth(const QString& word) {
  return QFontMetricsF(wordFont(kWordPixels)).horizontalAdvance(word) + kWordRightPad;
}

void StatusWord::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(panel_->zoom, panel_->zoom);
  const qreal w = width() / panel_->zoom - kWordRightPad;
  const qreal h = height() / panel_->zoom;
  // Smaller rather than cut: a word wider than its box at this size steps down.
  qreal px = kWordPixels;
  QFont f = wordFont(px);
  const qreal least = elided_ ? 8 : 6;
  // Two pixels kept clear at the left, so that no letter touches what lies beside the box.
  while (px > least && QFontMetricsF(f).horizontalAdvance(word_) > w - 2) f = wordFont(--px);
  const QString shown = elided_ ? QFontMetricsF(f).elidedText(word_, Qt::ElideMiddle, w - 2) : word_;
  p.setFont(f);
  p.setPen(lit_ ? look::kAccent : look::kLabel);
  p.drawText(QRectF(0, 0, w, h), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, shown);
}

Announcer::Announcer(QWidget* parent) : QWidget(parent), text_(new QLabel(this)) {
  setObjectName(QStringLiteral("panelAnnouncer"));
  setAccessibleName(QStringLiteral("Vimbrel 2"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // One pixel in the corner, with nothing painted: it is for screen readers only.
  setGeometry(0, 0, 1, 1);
  text_->setGeometry(0, 0, 1, 1);
  text_->setStyleSheet(QStringLiteral("color: transparent; background: transparent;"));
  hide();
  hideTimer_.setSingleShot(true);
  QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
}

void Announcer::announce(const QString& words) {
  last_ = words;
  if (!QAccessible::isActive()) return;
  // Shown afresh each time, so that the same words twice are told twice.
  hide();
  text_->setText(words);  // the label that screen readers read out of a notification
  show();
  hideTimer_.start(2000);
}

}  // namespace vimbrel::panel
