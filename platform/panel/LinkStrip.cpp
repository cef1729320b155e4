// The panel's Link strip: Link on and off and the number of peers, beside the transport.
#include "platform/panel/LinkStrip.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/panel/Learning.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/TransportStrip.h"

namespace vimbrel::panel {

namespace {
// In panel pixels, as the transport strip's: the state's word, then the button.
constexpr int kHeight = 20;
// The same measures as a lead strip's: 66 for the word and 40 for the button, 106 in all.
constexpr int kStateWidth = 66;
constexpr int kButtonWidth = 40;
constexpr int kWidth = kStateWidth + kButtonWidth;
constexpr int kGapToTransport = 14;
constexpr int kRightMargin = 8;
// Used twice: as the button's tooltip, and as the first part of its description, ahead of the
// state.
constexpr char kWords[] =
    "Link: tempo, beat and start and stop shared with the music programs on the network "
    "(Control+L)";
}  // namespace

class LinkStrip::Button : public StripButton {
 public:
  Button(PnPanel* panel, QWidget* parent) : StripButton(panel, parent) {
    // This name must match the entry in kLearnableStripButtons; otherwise the button could no
    // longer be found or bound for MIDI learning.
    setObjectName(QStringLiteral("linkButton"));
    setAccessibleName(QStringLiteral("Link"));
    setToolTip(QString::fromUtf8(kWords));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(panel_->zoom, panel_->zoom);
    paintPlate(p, kButtonWidth, kHeight);
    const QRectF r = QRectF(0, 0, kButtonWidth, kHeight).adjusted(1, 1, -1, -1.5);
    p.setFont(look::font(9, true));
    // The lettering alone changes colour here: the accent while lit, near white otherwise.
    p.setPen(lit() ? look::kAccent : QColor(0xee, 0xee, 0xee));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("LINK"));
  }
};

LinkStrip::LinkStrip(PnPanel* panel, PnButtonHandler handler, void* user, QWidget* canvas)
    : Strip(panel, canvas),
      word_(new StatusWord(panel, "linkState", this)),
      button_(new Button(panel, this)) {
  setObjectName(QStringLiteral("linkStrip"));
  setAccessibleName(QStringLiteral("Link session"));  // "Link" is the button's
  // A click asks the handler and changes nothing on the strip; the owner reports the outcome
  // through setState.
  connect(button_, &QAbstractButton::clicked, this, [handler, user] {
    if (handler) handler(user);
  });
  // Equal to the members' starting values, so the word and description are filled in and nothing
  // is announced.
  setState(false, 0);
  place();
  show();
}

// Done while the button still exists: child widgets are deleted later, by the base destructor.
LinkStrip::~LinkStrip() { panel_->focusWalk.leaveSection(button_); }

namespace {
QString peersWord(unsigned peers) {
  if (peers == 0) return QStringLiteral("NO PEERS");
  return peers == 1 ? QStringLiteral("1 PEER") : QStringLiteral("%1 PEERS").arg(peers);
}
// Whole tempi as they are, others to a tenth: "400 BPM", "412.5 BPM".
QString tempoWord(float bpm) {
  // The choice rests on the exact value, not the rounded text, so 119.96 is written "120.0 BPM"
  // and 120 is written "120 BPM".
  return QString::number(double(bpm), 'f', bpm == std::round(bpm) ? 0 : 1) +
         QStringLiteral(" BPM");
}
}  // namespace

// Off hides both the tempo and the peers, though they stay stored. On at 120 with two peers gives
// "120 BPM · 2 PEERS"; without a tempo it is just "2 PEERS".
QString LinkStrip::stateWord() const {
  if (!on_) return QStringLiteral("OFF");
  if (tempo_ > 0.0f) return tempoWord(tempo_) + QStringLiteral(" \u00b7 ") + peersWord(peers_);
  return peersWord(peers_);
}

QString LinkStrip::stateWords() const {
  if (!on_) return QStringLiteral("Link off");
  // Only the peers are put in lower case, so "BPM" keeps its capitals in the spoken words.
  const QString peers = peersWord(peers_).toLower();
  if (tempo_ > 0.0f) return QStringLiteral("Link on, ") + tempoWord(tempo_) + QStringLiteral(", ") + peers;
  return QStringLiteral("Link on, ") + peers;
}

void LinkStrip::setTempo(float bpm) {
  // Written as a negated comparison so that NaN also becomes 0. A stored NaN would differ from
  // itself and make every later call look like a change.
  if (!(bpm > 0.0f)) bpm = 0.0f;
  const bool changed = bpm != tempo_;
  tempo_ = bpm;
  refresh(changed);
}

// The tempo is kept as it was; it has its own setter, and both end in refresh.
void LinkStrip::setState(bool on, unsigned peers) {
  const bool changed = on != on_ || peers != peers_;
  on_ = on;
  peers_ = peers;
  refresh(changed);
}

// Brings the button, its description and the drawn word in line with the members, so these must be
// set before the call. The flag governs the announcement; the description is also written when
// still empty, which covers the constructor's call.
void LinkStrip::refresh(bool changed) {
  button_->setLit(on_);
  const QString words = stateWords();
  if (button_->accessibleDescription().isEmpty() || changed)
    describeStripButton(button_, QString::fromUtf8(kWords) + QStringLiteral("; ") +
                                     words.mid(5));  // "on, 3 peers", "off"
  word_->setWord(stateWord(), words, on_);
  // Changes made before the panel is shown are not spoken.
  if (changed && panel_->announcer && panel_->shown) panel_->announcer->announce(words);
}

// With the transport's left edge at 300, right is 286 and the strip starts at 180. The lead strips
// position themselves from this result, so a change here moves them too. A start left of the panel
// is held at 0.
QRect LinkStrip::area() const {
  const int right = panel_->transport ? panel_->transport->area().left() - kGapToTransport
                                      : panel_->extent.width() - kRightMargin;
  return QRect(std::max(0, right - kWidth), panel_->stripTop(kHeight), kWidth, kHeight);
}

// Has to be called again whenever the transport's area, the panel's extent or the zoom changes,
// since the position is worked out only here.
void LinkStrip::place() { placeWordAndButton(area(), kStateWidth, word_, button_); }

}  // namespace vimbrel::panel
