// A label: a line of text on the panel that takes no input.
#include "platform/panel/Label.h"

#include <QPainter>

#include <algorithm>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"

namespace vimbrel::panel {

Label::Label(PnPanel* panel, const char* name, const char* text)
    : Control(panel, Kind::Label, name), text_(QString::fromUtf8(text ? text : "")) {
  resize(40, 10);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks go to what lies beneath
}

void Label::editingChanged(bool on) {
  setAttribute(Qt::WA_TransparentForMouseEvents, !on);
  Control::editingChanged(on);
}

void Label::paintControl(QPainter& p) {
  // The running light repaints a step's label with each step: its lettering,
  // laid out and drawn once for each of its two looks, is then only copied.
  paintCached(p, lettering_[highlighted() ? 1 : 0], [this](QPainter& q) { paintLettering(q); });
}

void Label::paintLettering(QPainter& p) const {
  const qreal px = std::clamp<qreal>(height() - 1, 6, 11);
  p.setFont(look::fittingFont(text_, px, false, width()));
  p.setPen(highlighted() ? QColor(0x14, 0x15, 0x17) : look::kLabel);  // dark on the lit plate
  p.drawText(QRectF(rect()).adjusted(-2, -2, 2, 2), Qt::AlignCenter, text_);
}

}  // namespace vimbrel::panel
