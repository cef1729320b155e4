// The panel's transport strip: Play, Stop and Play from the top, beside the controls.
#include "platform/panel/TransportStrip.h"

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
// Two gaps part the three buttons and none parts the word from the first: 62 + 3 * 30 + 2 * 4 =
// 160 panel pixels.
constexpr int kWidth = kStateWidth + 3 * kButtonWidth + 2 * kGap;
constexpr int kRightMargin = 8;  // as the lettering's

// Each button's object name, the name screen readers read, and its tooltip.
struct ButtonWords {
  int command;
  const char* object;
  const char* name;
  const char* words;
};
constexpr ButtonWords kButtonWords[3] = {
    {kPnPlayFromTop, "transportFromTop", "Play from the top",
     "Play from the top: the pattern starts again at step 1 (Control+Home)"},
    {kPnPlay, "transportPlay", "Play", "Play: carries on from where it stopped (Control+P)"},
    {kPnStop, "transportStop", "Stop",
     "Stop: silence, holding the pattern where it stands (Control+P)"},
};

// A command that is not in the table gets the first entry, so the reference returned is always a
// real one.
const ButtonWords& wordsOf(int command) {
  for (const ButtonWords& w : kButtonWords)
    if (w.command == command) return w;
  return kButtonWords[0];
}

// The button's symbol in a box of side s: a triangle, a square, or a bar and a triangle.
QPainterPath symbol(int command, qreal s) {
  QPainterPath path;
  if (command == kPnStop) {
    path.addRect(QRectF(-s * 0.32, -s * 0.32, s * 0.64, s * 0.64));
    return path;
  }
  // Play from the top starts its triangle further right to leave room for the bar: with s = 10 the
  // bar covers -4.2 to -2.6 and the triangle -1.4 to 5.2, where Play's covers -3 to 3.6.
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
    : StripButton(panel, parent), command_(command) {
  const ButtonWords& words = wordsOf(command);
  setObjectName(QString::fromLatin1(words.object));
  setAccessibleName(QString::fromUtf8(words.name));
  setToolTip(QString::fromUtf8(words.words));
  setAccessibleDescription(toolTip());
}

void TransportButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(panel_->zoom, panel_->zoom);
  paintPlate(p, kButtonWidth, kHeight);
  // The same inset as the plate of paintPlate, so that the symbol is centred on the plate, at (15,
  // 9.75), and not on the widget.
  const QRectF r = QRectF(0, 0, kButtonWidth, kHeight).adjusted(1, 1, -1, -1.5);
  p.translate(r.center());
  p.setPen(Qt::NoPen);
  p.setBrush(lit() ? look::kAccent : QColor(0xee, 0xee, 0xee));
  p.drawPath(symbol(command_, kHeight * 0.5));
}

TransportStrip::TransportStrip(PnPanel* panel, PnTransportHandler handler, void* user,
                               QWidget* canvas)
    : Strip(panel, canvas),
      handler_(handler),
      user_(user),
      word_(new StatusWord(panel, "transportState", this)) {
  setObjectName(QStringLiteral("transportStrip"));
  setAccessibleName(QStringLiteral("Transport"));
  for (int i = 0; i < 3; ++i) {
    const int command = kButtonWords[i].command;  // left to right
    buttons_[i] = new TransportButton(panel, command, this);
    connect(buttons_[i], &QAbstractButton::clicked, this, [this, command] { run(command); });
  }
  // Set against the state about to be shown, so that setPlaying sees a change and announces it if
  // the panel is already on screen.
  playing_ = false;
  setPlaying(true);
  place();
  show();
}

// The buttons are child widgets, deleted only after this body has run, so the pointer is still
// good here.
TransportStrip::~TransportStrip() { panel_->focusWalk.leaveSection(buttons_[0]); }

void TransportStrip::run(int command) {
  if (!handler_) return;
  // Both flags are for a setPlaying called from inside the handler. From stopped, that call
  // announces the start from the top and sets told_, so nothing is said again below; while already
  // playing it sees no change, told_ stays false and the words come from here.
  fromTop_ = command == kPnPlayFromTop;
  told_ = false;
  handler_(user_, command);
  // From the top while playing already: the state stays, the start is still news.
  if (fromTop_ && !told_ && playing_ && panel_->announcer)
    panel_->announcer->announce(QStringLiteral("Playing from the top"));
  fromTop_ = false;
}

void TransportStrip::setPlaying(bool playing) {
  const bool changed = playing != playing_;
  playing_ = playing;
  for (TransportButton* b : buttons_) {
    if (b->command() == kPnPlay) b->setLit(playing);
    if (b->command() == kPnStop) b->setLit(!playing);
  }
  word_->setWord(playing ? QStringLiteral("PLAYING") : QStringLiteral("STOPPED"),
                 playing ? QStringLiteral("Playing") : QStringLiteral("Stopped"), playing);
  // The light and the word are set in any case; only a real change on a shown panel is spoken.
  if (changed && panel_->announcer && panel_->shown) {
    told_ = fromTop_ && playing;
    panel_->announcer->announce(!playing ? QStringLiteral("Stopped")
                                : fromTop_ ? QStringLiteral("Playing from the top")
                                           : QStringLiteral("Playing"));
  }
}

QRect TransportStrip::area() const {
  // On a panel 800 wide x is 800 - 8 - 160 = 632; one narrower than 168 keeps the strip at the
  // left edge.
  const int x = std::max(0, panel_->extent.width() - kRightMargin - kWidth);
  return QRect(x, panel_->stripTop(kHeight), kWidth, kHeight);
}

void TransportStrip::place() {
  const double z = panel_->zoom;
  setGeometry(panel_->onCanvas(area()));
  word_->setGeometry(QRect(0, 0, int(kStateWidth * z), int(kHeight * z)));
  for (int i = 0; i < 3; ++i) {
    const double x = kStateWidth + i * (kButtonWidth + kGap);
    // Both edges are scaled from panel pixels, so rounding does not add up along the row. QRect
    // counts its bottom right corner as inside, hence the - 1: at zoom 1.5 the first button covers
    // 93 to 137, starting where the word ends.
    buttons_[i]->setGeometry(QRect(QPoint(int(x * z), 0),
                                   QPoint(int((x + kButtonWidth) * z) - 1, int(kHeight * z) - 1)));
  }
  // After the controls: the walk opens on the step grid, as it always has.
  panel_->focusWalk.joinSection(area(), {buttons_[0], buttons_[1], buttons_[2]}, true);
  raise();
  update();
}

}  // namespace vimbrel::panel
