// The panel's Link strip: Link on and off and the number of peers, beside the transport.
#include "platform/panel/LinkStrip.h"

#include <QPainter>

#include <algorithm>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/TransportStrip.h"

namespace vimbrel::panel {

namespace {
// In panel pixels, as the transport strip's: the state's word, then the button.
constexpr int kHeight = 20;
constexpr int kStateWidth = 66;
constexpr int kButtonWidth = 40;
constexpr int kWidth = kStateWidth + kButtonWidth;
constexpr int kGapToTransport = 14;
constexpr int kRightMargin = 8;
constexpr char kWords[] =
    "Link: tempo, beat and start and stop shared with the music programs on the network "
    "(Control+L)";
}  // namespace

// A click here only emits clicked, which the strip passes to its handler; the check mark changes
// when setState calls setChecked. Painting works in unzoomed panel pixels and scales the painter.
class LinkStrip::Button : public QPushButton {
 public:
  Button(PnPanel* panel, QWidget* parent) : QPushButton(parent), panel_(panel) {
    setObjectName(QStringLiteral("linkButton"));
    setAccessibleName(QStringLiteral("Link"));
    setToolTip(QString::fromUtf8(kWords));
    // A click leaves the keyboard with the control that has it; Control+L
    // works wherever the focus is.
    setFocusPolicy(Qt::NoFocus);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The check state follows setState only, never a click.
  void nextCheckState() override {}
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(panel_->zoom, panel_->zoom);
    // The lower edge ends at 18.5 so that the shadow, drawn one pixel further down, still fits in
    // the height of 20.
    const QRectF r = QRectF(0, 0, kButtonWidth, kHeight).adjusted(1, 1, -1, -1.5);
    const bool down = isDown();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 130));
    p.drawRoundedRect(r.translated(0, 1), 3, 3);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, down ? QColor(0x24, 0x26, 0x2a) : QColor(0x4d, 0x51, 0x58));
    g.setColorAt(1, down ? QColor(0x30, 0x33, 0x38) : QColor(0x33, 0x36, 0x3b));
    p.setBrush(g);
    p.setPen(QPen(isChecked() || down ? look::kAccent : QColor(0x1a, 0x1b, 0x1e), 1));
    p.drawRoundedRect(r, 3, 3);
    p.setFont(look::font(9, true));
    p.setPen(isChecked() ? look::kAccent : QColor(0xee, 0xee, 0xee));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("LINK"));
  }

 private:
  PnPanel* panel_;
};

// The canvas becomes the Qt parent and so deletes the strip along with the button. A null handler
// makes clicks do nothing. The user pointer is kept as given, so it must stay valid for as long as
// the button can be clicked.
LinkStrip::LinkStrip(PnPanel* panel, PnButtonHandler handler, void* user, QWidget* canvas)
    : QWidget(canvas), panel_(panel), button_(new Button(panel, this)) {
  setObjectName(QStringLiteral("linkStrip"));
  setAccessibleName(QStringLiteral("Link"));
  connect(button_, &QAbstractButton::clicked, this, [handler, user] {
    if (handler) handler(user);
  });
  setState(false, 0);
  place();
  show();
}

// The peer count matters only while Link is on; off reads "OFF" whatever peers_ holds.
QString LinkStrip::stateWord() const {
  if (!on_) return QStringLiteral("OFF");
  if (peers_ == 0) return QStringLiteral("NO PEERS");
  return peers_ == 1 ? QStringLiteral("1 PEER") : QStringLiteral("%1 PEERS").arg(peers_);
}

// Brings the word, the check mark and the screen reader's description into step, the last ending
// in "on, 3 peers" or "off", for example. setChecked doesn't emit clicked, so the handler isn't
// called from here.
void LinkStrip::setState(bool on, unsigned peers) {
  on_ = on;
  peers_ = peers;
  button_->setChecked(on);
  const QString state = stateWord().toLower();
  button_->setAccessibleDescription(QString::fromUtf8(kWords) + QStringLiteral("; ") +
                                    (on ? QStringLiteral("on, ") + state : state));
  update();
}

// Worked out from the right edge, in unzoomed panel pixels: with a transport strip starting at 400
// the right edge is 386 and the left 280. The left edge never goes below 0.
QRect LinkStrip::area() const {
  const int right = panel_->transport ? panel_->transport->area().left() - kGapToTransport
                                      : panel_->extent.width() - kRightMargin;
  return QRect(std::max(0, right - kWidth), panel_->stripTop(kHeight), kWidth, kHeight);
}

// Geometry is set only here, so a change of zoom, panel width or transport strip takes effect with
// the next call.
void LinkStrip::place() {
  const double z = panel_->zoom;
  setGeometry(panel_->onCanvas(area()));
  // Relative to the strip. QRect includes both corner points, hence the - 1: at zoom 1.5 the
  // button spans x 99 to 158, which is 60 pixels.
  button_->setGeometry(
      QRect(QPoint(int(kStateWidth * z), 0), QPoint(int(kWidth * z) - 1, int(kHeight * z) - 1)));
  // Puts the strip above its siblings on the canvas, which could otherwise cover it.
  raise();
  update();
}

// Draws only the state's word; the button is a child widget and paints itself.
void LinkStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.scale(panel_->zoom, panel_->zoom);
  paintStripWord(p, stateWord(), on_, kStateWidth, kHeight);
}

}  // namespace vimbrel::panel
