// The oscilloscope: a screen drawing the latest block of samples streamed to it.
#include "platform/panel/Oscilloscope.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"

namespace vimbrel::panel {

Oscilloscope::Oscilloscope(PnPanel* panel, const char* name)
    : Control(panel, Kind::Oscilloscope, name) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // nothing beneath is repainted with each block
  resize(228, 100);
}

void Oscilloscope::stream(unsigned count, const std::int16_t* samples) {
  if (!samples) count = 0;
  samples_.assign(samples, samples + count);
  ++blocks_;
  update();  // repainted with the next frame, never here
}

QPixmap Oscilloscope::screenImage(const QTransform& toDevice) const {
  // The frame and graticule change only with the size and the zoom: drawn once, as
  // vectors, into a pixmap of the widget's device pixels, which is then copied 1:1.
  const QSize pixels = (QSizeF(QWidget::size()) * devicePixelRatioF()).toSize();
  if (!background_.isNull() && background_.size() == pixels && backgroundTransform_ == toDevice)
    return background_;
  QPixmap image(pixels);
  image.fill(look::kBackground);  // the corners: the plate the scope is set into
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setTransform(toDevice);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(look::kSectionBorder, 1));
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
  backgroundTransform_ = toDevice;
  return background_;
}

QRectF Oscilloscope::screenRect() const { return QRectF(rect()).adjusted(3, 3, -3, -3); }

void Oscilloscope::paintControl(QPainter& p) {
  // From here on in the widget's device pixels, so that the background is copied 1:1
  // and the trace's columns are whole pixels at every zoom and pixel density.
  const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
  const QTransform toDevice = panelTransform() * QTransform::fromScale(dpr, dpr);
  p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
  p.drawPixmap(0, 0, screenImage(toDevice));
  const QRectF screen = toDevice.mapRect(screenRect());
  if (screen.width() < 2 || screen.height() < 2) return;
  p.setClipRect(screen);
  const std::size_t n = samples_.size();
  if (n == 0) return;
  // One stroke per device pixel column from the column's lowest to its highest sample
  // (joined to the column before), so no peak falls between columns. Plain rectangle
  // fills without antialiasing: 20 frames a second must cost next to nothing.
  p.setRenderHint(QPainter::Antialiasing, false);
  const qreal pixelsPerPanelPixel = dpr * panel()->zoom;
  const int left = int(std::ceil(screen.left()));
  const int columns = std::max(1, int(std::floor(screen.right())) - left);
  const qreal top = screen.top(), bottom = screen.bottom();
  const qreal mid = (top + bottom) / 2, half = (bottom - top) / 2 - pixelsPerPanelPixel;
  std::vector<QRect> core, glow;
  core.reserve(std::size_t(columns));
  glow.reserve(std::size_t(columns));
  for (int c = 0; c < columns; ++c) {
    std::size_t a = std::size_t(double(c) * n / columns);
    std::size_t b = std::size_t(double(c + 1) * n / columns);
    if (b <= a) b = a + 1;
    if (b > n) b = n;
    if (a > 0) --a;
    int lo = samples_[a], hi = samples_[a];
    for (std::size_t i = a; i < b; ++i) {
      lo = std::min<int>(lo, samples_[i]);
      hi = std::max<int>(hi, samples_[i]);
    }
    const int yTop = int(std::floor(mid - hi * half / 32768.0));
    const int yBottom = int(std::floor(mid - lo * half / 32768.0));
    const int x = left + c;
    // The trace is one panel pixel thick, and at least one device pixel.
    const int th = std::max(1, int(std::lround(pixelsPerPanelPixel)));
    core.emplace_back(x, yTop, 1, yBottom - yTop + th);
    glow.emplace_back(x - th, yTop - th, 1 + 2 * th, yBottom - yTop + 3 * th);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x40, 0xff, 0x80, 28));
  p.drawRects(glow.data(), int(glow.size()));
  p.setBrush(QColor(0x7d, 0xff, 0xa0));
  p.drawRects(core.data(), int(core.size()));
}

}  // namespace vimbrel::panel
