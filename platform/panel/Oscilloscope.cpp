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
  // Repainted with the next frame, never here, and only the band of rows
  // where the trace shown or the new one lies: the rest of the screen stays
  // as it is, and fewer pixels go to the window each frame.
  const Layout at = layout();
  // Until a frame has been drawn at this size, the whole scope.
  if (!at.traced() || samples_.empty() || traced_.size() != std::size_t(at.pixels.width())) {
    update();
    return;
  }
  const auto [lo, hi] = std::minmax_element(samples_.begin(), samples_.end());
  int first = at.glowTop(*hi), last = at.glowBottom(*lo);
  for (const auto& [top, bottom] : traced_) {
    if (top > bottom) continue;
    first = std::min(first, top);
    last = std::max(last, bottom);
  }
  // Every column's glow is clipped to the screen.
  const QRect rows =
      QRect(at.clip.left(), first, at.clip.width(), last - first + 1).intersected(at.clip);
  if (rows.isEmpty()) {
    update();
    return;
  }
  update(QRectF(rows.x() / at.dpr, rows.y() / at.dpr, rows.width() / at.dpr, rows.height() / at.dpr)
             .toAlignedRect()
             .adjusted(-1, -1, 1, 1)
             .intersected(QWidget::rect()));
}

Oscilloscope::Layout Oscilloscope::layout() const {
  Layout at;
  at.dpr = std::max<qreal>(1.0, devicePixelRatioF());
  at.toDevice = panelTransform() * QTransform::fromScale(at.dpr, at.dpr);
  at.pixels = (QSizeF(QWidget::size()) * at.dpr).toSize();
  at.screen = at.toDevice.mapRect(screenRect());
  const QRectF& screen = at.screen;
  at.clip = QRect(QPoint(int(std::ceil(screen.left())), int(std::ceil(screen.top()))),
                  QPoint(int(std::ceil(screen.right())) - 1, int(std::ceil(screen.bottom())) - 1))
                .intersected(QRect(QPoint(0, 0), at.pixels));
  const qreal pixelsPerPanelPixel = at.dpr * panel()->zoom;
  at.left = int(std::ceil(screen.left()));
  at.columns = std::max(1, int(std::floor(screen.right())) - at.left);
  at.mid = (screen.top() + screen.bottom()) / 2;
  at.half = (screen.bottom() - screen.top()) / 2 - pixelsPerPanelPixel;
  // The trace is one panel pixel thick, and at least one device pixel.
  at.th = std::max(1, int(std::lround(pixelsPerPanelPixel)));
  return at;
}

const QImage& Oscilloscope::screenImage(const QTransform& toDevice) const {
  // The frame and graticule change only with the size and the zoom: drawn once, as
  // vectors, into an image of the widget's device pixels, onto which each frame's
  // trace is then drawn pixel by pixel.
  const QSize pixels = (QSizeF(QWidget::size()) * devicePixelRatioF()).toSize();
  if (!background_.isNull() && background_.size() == pixels && backgroundTransform_ == toDevice)
    return background_;
  QImage image(pixels, QImage::Format_RGB32);  // opaque: copied to the window as it stands
  image.fill(look::kBackground);               // the corners: the plate the scope is set into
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

namespace {

// The trace's colours: a faint glow laid over the screen, and the opaque core.
constexpr QRgb kCore = 0xff7dffa0;
constexpr unsigned kGlowAlpha = 28;
constexpr unsigned kGlowRed = 0x40, kGlowGreen = 0xff, kGlowBlue = 0x80;

// One channel of the glow laid over a pixel (source over, premultiplied), rounded.
constexpr unsigned overGlow(unsigned under, unsigned glow) {
  return (glow * kGlowAlpha + under * (255 - kGlowAlpha) + 127) / 255;
}

// The glow over each value of each channel, looked up rather than worked out
// three times for each of the thousands of pixels a frame lays it over.
struct GlowTable {
  std::uint8_t red[256], green[256], blue[256];
};

constexpr GlowTable makeGlowTable() {
  GlowTable t{};
  for (unsigned v = 0; v < 256; ++v) {
    t.red[v] = std::uint8_t(overGlow(v, kGlowRed));
    t.green[v] = std::uint8_t(overGlow(v, kGlowGreen));
    t.blue[v] = std::uint8_t(overGlow(v, kGlowBlue));
  }
  return t;
}

constexpr GlowTable kGlow = makeGlowTable();

// The frame's pixels, written in place, with the rows each column's trace
// changed noted so that the next frame puts back only those.
struct FramePixels {
  QRgb* bits;
  qsizetype stride;  // in pixels
  std::vector<std::pair<int, int>>& traced;
};

void fillRect(FramePixels& f, const QRect& clip, QRect r, bool glow) {
  r = r.intersected(clip);
  if (r.isEmpty()) return;
  for (int x = r.left(); x <= r.right(); ++x) {
    std::pair<int, int>& rows = f.traced[std::size_t(x)];
    rows.first = std::min(rows.first, r.top());
    rows.second = std::max(rows.second, r.bottom());
  }
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* row = f.bits + y * f.stride;
    for (int x = r.left(); x <= r.right(); ++x) {
      if (!glow) {
        row[x] = kCore;
        continue;
      }
      const QRgb under = row[x];
      row[x] = qRgb(kGlow.red[qRed(under)], kGlow.green[qGreen(under)], kGlow.blue[qBlue(under)]);
    }
  }
}

}  // namespace

void Oscilloscope::paintControl(QPainter& p) {
  // From here on in the widget's device pixels, so that the image is copied 1:1
  // and the trace's columns are whole pixels at every zoom and pixel density.
  const Layout at = layout();
  p.setWorldTransform(QTransform::fromScale(1 / at.dpr, 1 / at.dpr));
  const QImage& background = screenImage(at.toDevice);
  const std::size_t n = samples_.size();
  if (n == 0 || !at.traced()) {
    p.drawImage(0, 0, background);
    return;
  }
  // Twenty frames a second must cost next to nothing: the trace is written
  // straight into a copy of the background, not drawn through the painter,
  // and the window receives one opaque image. Only the pixels the last trace
  // changed are put back, and a repaint of the same block only copies.
  if (frame_.size() != background.size() || frameBackground_ != background.cacheKey()) {
    frame_ = background.copy();
    frameBackground_ = background.cacheKey();
    traced_.assign(std::size_t(frame_.width()), {frame_.height(), -1});
  } else if (frameBlocks_ == blocks_) {
    p.drawImage(0, 0, frame_);
    return;
  } else {
    const auto* from = reinterpret_cast<const QRgb*>(background.constBits());
    auto* to = reinterpret_cast<QRgb*>(frame_.bits());
    const qsizetype stride = frame_.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (std::size_t x = 0; x < traced_.size(); ++x) {
      for (int y = traced_[x].first; y <= traced_[x].second; ++y)
        to[y * stride + qsizetype(x)] = from[y * stride + qsizetype(x)];
      traced_[x] = {frame_.height(), -1};
    }
  }
  frameBlocks_ = blocks_;
  FramePixels pixels{reinterpret_cast<QRgb*>(frame_.bits()),
                     frame_.bytesPerLine() / qsizetype(sizeof(QRgb)), traced_};
  // One stroke per device pixel column from the column's lowest to its highest sample
  // (joined to the column before), so no peak falls between columns.
  const int left = at.left, columns = at.columns, th = at.th;
  const QRect& clip = at.clip;
  std::vector<QRect>& core = core_;
  core.clear();
  core.reserve(std::size_t(columns));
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
    const int yTop = at.row(hi);
    const int yBottom = at.row(lo);
    const int x = left + c;
    core.emplace_back(x, yTop, 1, yBottom - yTop + th);
    // The glows of neighbouring columns overlap and add up, as strokes would.
    fillRect(pixels, clip, QRect(x - th, yTop - th, 1 + 2 * th, yBottom - yTop + 3 * th), true);
  }
  for (const QRect& r : core) fillRect(pixels, clip, r, false);
  p.drawImage(0, 0, frame_);
}

}  // namespace vimbrel::panel
