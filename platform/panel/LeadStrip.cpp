// A strip of the title band for a clock that can lead the drum machine other than Link.
#include "platform/panel/LeadStrip.h"

#include <QPainter>

#include <algorithm>

#include "platform/panel/LinkStrip.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/TransportStrip.h"

namespace vimbrel::panel {

namespace {
// In panel pixels, as the Link strip's.
constexpr int kHeight = 20;
// The state's word takes the left 66 panel pixels and the button the next 40, so a strip is 106
// wide in all.
constexpr int kStateWidth = 66;
constexpr int kButtonWidth = 40;
constexpr int kWidth = kStateWidth + kButtonWidth;
constexpr int kGap = 8;
constexpr int kRightMargin = 8;
}  // namespace

// The label belongs to the object because strips differ in it; clicking and the lit state come
// from StripButton.
class LeadStrip::Button : public StripButton {
 public:
  Button(PnPanel* panel, QWidget* parent, const QString& label)
      : StripButton(panel, parent), label_(label) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on everything is drawn in panel pixels, so the plate and lettering grow with the
    // zoom.
    p.scale(panel_->zoom, panel_->zoom);
    paintPlate(p, kButtonWidth, kHeight);
    const QRectF r = QRectF(0, 0, kButtonWidth, kHeight).adjusted(1, 1, -1, -1.5);
    p.setFont(look::font(9, true));
    p.setPen(lit() ? look::kAccent : QColor(0xee, 0xee, 0xee));
    p.drawText(r, Qt::AlignCenter, label_);
  }

 private:
  QString label_;
};

// The two object names are built from id, so "jack" would give "jackState" and "jackButton". The
// status word's name reads id_ inside the initializer list, which works because id_ is declared
// before state_ in the class.
LeadStrip::LeadStrip(PnPanel* panel, const char* id, const char* label, const char* name,
                     const char* words, PnButtonHandler handler, void* user, QWidget* canvas)
    : Strip(panel, canvas),
      id_(QString::fromUtf8(id)),
      name_(QString::fromUtf8(name)),
      words_(QString::fromUtf8(words)),
      state_(new StatusWord(panel, (id_ + QStringLiteral("State")).toUtf8().constData(), this)),
      button_(new Button(panel, this, QString::fromUtf8(label))) {
  setObjectName(id_ + QStringLiteral("Strip"));
  button_->setObjectName(id_ + QStringLiteral("Button"));
  button_->setAccessibleName(name_);
  button_->setToolTip(words_);
  // A click only calls the handler. The light and the word stay as they are until setState is
  // called.
  connect(button_, &QAbstractButton::clicked, this, [handler, user] {
    if (handler) handler(user);
  });
  // on_ is already false, so this counts as no change: it fills in the word and the description
  // without an announcement.
  setState(false, QString());
  show();
}

// The button leaves Tab's walk here, before the base destructor deletes the child widgets.
LeadStrip::~LeadStrip() { panel_->focusWalk.leaveSection(button_); }

QString LeadStrip::stateWords() const {
  return on_ ? name_ + QStringLiteral(" on, ") + word_.toLower() : name_ + QStringLiteral(" off");
}

// A new word counts as a change only while on, since an off strip shows "OFF" whatever word it
// holds.
void LeadStrip::setState(bool on, const QString& word) {
  const bool changed = on != on_ || (on && word != word_);
  on_ = on;
  word_ = word;
  button_->setLit(on);
  const QString words = stateWords();
  // The empty test lets the first call through. The words drop the name and its space: "JACK
  // transport on, rolling" loses 15 characters and leaves "on, rolling".
  if (button_->accessibleDescription().isEmpty() || changed)
    button_->setAccessibleDescription(words_ + QStringLiteral("; ") + words.mid(name_.size() + 1));
  state_->setWord(stateWord(), words, on);
  if (changed && panel_->announcer && panel_->shown) panel_->announcer->announce(words);
}

// Each strip asks the one before it in leads, down to the first, which asks Link or the transport.
// With a neighbour's left edge at 300, right is 292 and the strip starts at 186. A strip not yet
// in the list takes the last one as its neighbour.
QRect LeadStrip::area() const {
  // Right of it: the lead strip added before it, else Link's, else the transport's.
  int right = panel_->extent.width() - kRightMargin;
  const LeadStrip* before = nullptr;
  for (const LeadStrip* s : panel_->leads) {
    if (s == this) break;
    before = s;
  }
  if (before)
    right = before->area().left() - kGap;
  else if (panel_->link)
    right = panel_->link->area().left() - kGap;
  else if (panel_->transport)
    right = panel_->transport->area().left() - kGap;
  return QRect(std::max(0, right - kWidth), panel_->stripTop(kHeight), kWidth, kHeight);
}

// Neighbours' areas are computed, not read from their widgets, so the lead strips can be placed in
// any order.
void LeadStrip::place() { placeWordAndButton(area(), kStateWidth, state_, button_); }

}  // namespace vimbrel::panel
