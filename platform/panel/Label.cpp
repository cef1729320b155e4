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
  const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
  const QTransform toDevice = panelTransform() * QTransform::fromScale(dpr, dpr);
  // The zoomed widget's own pixels: size() is the control's size in panel pixels.
  const QSize pixels = (QSizeF(QWidget::size()) * dpr).toSize();
  Lettering& cached = lettering_[highlighted() ? 1 : 0];
  if (cached.image.isNull() || cached.image.size() != pixels || cached.transform != toDevice) {
    cached.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    cached.image.fill(Qt::transparent);
    QPainter q(&cached.image);
    q.setRenderHint(QPainter::Antialiasing);
    q.setRenderHint(QPainter::TextAntialiasing);
    q.setTransform(toDevice);
    paintLettering(q);
    cached.transform = toDevice;
  }
  p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
  p.drawImage(0, 0, cached.image);
}

void Label::paintLettering(QPainter& p) const {
  const qreal px = std::clamp<qreal>(height() - 1, 6, 11);
  p.setFont(look::fittingFont(text_, px, false, width()));
  p.setPen(highlighted() ? QColor(0x14, 0x15, 0x17) : look::kLabel);  // dark on the lit plate
  p.drawText(QRectF(rect()).adjusted(-2, -2, 2, 2), Qt::AlignCenter, text_);
}

}  // namespace vimbrel::panel
