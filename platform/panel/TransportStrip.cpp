// The panel's transport strip: Play, Stop and Play from the top, beside the controls.
#include "platform/panel/TransportStrip.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"

namespace vimbrel::panel {

namespace {
// The strip's layout in panel pixels: the state's word, then the three buttons.
constexpr int kHeight = 20;
constexpr int kStateWidth = 62;
constexpr int kButtonWidth = 30;
constexpr int kGap = 4;
// 62 + 3 * 30 + 2 * 4 = 160 panel pixels. Gaps lie only between buttons, so place() puts their
// left edges at 62, 96 and 130, and the last one ends exactly at 160.
constexpr int kWidth = kStateWidth + 3 * kButtonWidth + 2 * kGap;
constexpr int kRightMargin = 8;  // as the lettering's

// Each button's object name, the name screen readers read, and its tooltip.
struct ButtonWords {
  int command;
  const char* object;
  const char* name;
  const char* words;
};
// The order here is the order on the strip from left to right, and the constructor and place()
// both count to three over it. Entry 0 is also what wordsOf() falls back to.
constexpr ButtonWords kButtonWords[3] = {
    {kPnPlayFromTop, "transportFromTop", "Play from the top",
     "Play from the top: the pattern starts again at step 1 (Control+Home)"},
    {kPnPlay, "transportPlay", "Play", "Play: carries on from where it stopped (Control+P)"},
    {kPnStop, "transportStop", "Stop",
     "Stop: silence, holding the pattern where it stands (Control+P)"},
};

const ButtonWords& wordsOf(int command) {
  for (const ButtonWords& w : kButtonWords)
    if (w.command == command) return w;
  return kButtonWords[0];
}

// The button's symbol in a box of side s: a triangle, a square, or a bar and a triangle.
QPainterPath symbol(int command, qreal s) {
  // The path is built around (0, 0), so the caller moves the origin to the button's centre first.
  // With s = 10 the Play triangle runs from x = -3 to 3.6. For Play from the top it shifts to -1.4
  // to 5.2, which leaves room for the bar at -4.2 to -2.6.
  QPainterPath path;
  if (command == kPnStop) {
    path.addRect(QRectF(-s * 0.32, -s * 0.32, s * 0.64, s * 0.64));
    return path;
  }
  const qreal left = command == kPnPlay ? -s * 0.3 : -s * 0.14;
  path.moveTo(left, -s * 0.4);
  path.lineTo(left + s * 0.66, 0);
  path.lineTo(left, s * 0.4);
  path.closeSubpath();
  if (command == kPnPlayFromTop) path.addRect(QRectF(-s * 0.42, -s * 0.4, s * 0.16, s * 0.8));
  return path;
}
}  // namespace

TransportButton::TransportButton(PnPanel* panel, int command, QWidget* parent)
    : QPushButton(parent), panel_(panel), command_(command) {
  const ButtonWords& words = wordsOf(command);
  setObjectName(QString::fromLatin1(words.object));
  setAccessibleName(QString::fromUtf8(words.name));
  setToolTip(QString::fromUtf8(words.words));
  setAccessibleDescription(toolTip());
  // Clicks do not take the keyboard away from the control that has it; the
  // keys are Control+P and Control+Home, wherever the focus is.
  setFocusPolicy(Qt::NoFocus);
  // Play from the top is a one-off action with no state to hold, so it can't be checked and
  // paintEvent() never draws it lit.
  setCheckable(command != kPnPlayFromTop);
  setCursor(Qt::PointingHandCursor);
}

// The button is painted entirely by hand, so the hover state is kept here and each change asks for
// a repaint.
void TransportButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void TransportButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void TransportButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(panel_->zoom, panel_->zoom);
  // The plate ends at 18.5 of the 20 pixels, so its shadow, one pixel lower, ends at 19.5 and
  // still fits inside the widget.
  const QRectF r = QRectF(0, 0, kButtonWidth, kHeight).adjusted(1, 1, -1, -1.5);
  const bool lit = isChecked();
  const bool down = isDown();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 130));
  p.drawRoundedRect(r.translated(0, 1), 3, 3);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  // A press wins over hovering: a button held down under the mouse takes the dark gradient.
  const bool hot = hovered_ && !down;
  g.setColorAt(0, down  ? QColor(0x24, 0x26, 0x2a)
                  : hot ? QColor(0x5a, 0x5e, 0x66)
                        : QColor(0x4d, 0x51, 0x58));
  g.setColorAt(1, down  ? QColor(0x30, 0x33, 0x38)
                  : hot ? QColor(0x3c, 0x3f, 0x45)
                        : QColor(0x33, 0x36, 0x3b));
  p.setBrush(g);
  p.setPen(QPen(lit || down ? look::kAccent : QColor(0x1a, 0x1b, 0x1e), 1));
  p.drawRoundedRect(r, 3, 3);
  p.translate(r.center());
  p.setPen(Qt::NoPen);
  p.setBrush(lit ? look::kAccent : QColor(0xee, 0xee, 0xee));
  p.drawPath(symbol(command_, kHeight * 0.5));
}

TransportStrip::TransportStrip(PnPanel* panel, PnTransportHandler handler, void* user,
                               QWidget* canvas)
    : QWidget(canvas), panel_(panel), handler_(handler), user_(user) {
  setObjectName(QStringLiteral("transportStrip"));
  setAccessibleName(QStringLiteral("Transport"));
  // All three buttons must exist before setPlaying() and place() run, as both go through the whole
  // array and buttons_ has no initial value. The strip is their Qt parent and deletes them.
  for (int i = 0; i < 3; ++i) {
    const int command = kButtonWords[i].command;  // left to right
    buttons_[i] = new TransportButton(panel, command, this);
    connect(buttons_[i], &QAbstractButton::clicked, this, [this, command] { run(command); });
  }
  setPlaying(true);
  place();
  show();
}

// A click only passes the command on. The word and the lit button stay as they are until
// setPlaying() is called, and without a handler nothing happens.
void TransportStrip::run(int command) {
  if (handler_) handler_(user_, command);
}

void TransportStrip::setPlaying(bool playing) {
  playing_ = playing;
  for (TransportButton* b : buttons_) {
    if (b->command() == kPnPlay) b->setChecked(playing);
    if (b->command() == kPnStop) b->setChecked(!playing);
  }
  update();
}

// Aligned to the right edge: a panel 600 wide gives x = 600 - 8 - 160 = 432. One narrower than 168
// gives 0, so the strip's start stays visible and its right end may be cut off.
QRect TransportStrip::area() const {
  const int x = std::max(0, panel_->extent.width() - kRightMargin - kWidth);
  return QRect(x, panel_->stripTop(kHeight), kWidth, kHeight);
}

// Reads the zoom and the panel's extent at the time of the call, so it has to run again whenever
// either changes.
void TransportStrip::place() {
  const double z = panel_->zoom;
  setGeometry(panel_->onCanvas(area()));
  for (int i = 0; i < 3; ++i) {
    const double x = kStateWidth + i * (kButtonWidth + kGap);
    // Both edges are scaled and cut to whole pixels, and QRect's second corner is inclusive, hence
    // the - 1. At zoom 1.5 the middle button runs from 144 to 188, which is 45 pixels wide.
    buttons_[i]->setGeometry(QRect(QPoint(int(x * z), 0),
                                   QPoint(int((x + kButtonWidth) * z) - 1, int(kHeight * z) - 1)));
  }
  raise();
  update();
}

void paintStripWord(QPainter& p, const QString& word, bool lit, int width, int height) {
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f = look::font(10, true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
  p.setFont(f);
  p.setPen(lit ? look::kAccent : look::kLabel);
  // The box ends 6 pixels early to keep the word clear of the first button.
  p.drawText(QRectF(0, 0, width - 6, height), Qt::AlignRight | Qt::AlignVCenter, word);
}

void TransportStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.scale(panel_->zoom, panel_->zoom);
  paintStripWord(p, playing_ ? QStringLiteral("PLAYING") : QStringLiteral("STOPPED"), playing_,
                 kStateWidth, kHeight);
}

}  // namespace vimbrel::panel
