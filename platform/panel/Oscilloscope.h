// The oscilloscope: a screen drawing the latest block of samples streamed to it.
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

class Oscilloscope : public Control {
 public:
  Oscilloscope(PnPanel* panel, const char* name);
  void stream(unsigned count, const std::int16_t* samples);
  const std::vector<std::int16_t>& samples() const { return samples_; }
  unsigned blocks() const { return blocks_; }

 protected:
  void paintControl(QPainter& painter) override;

 private:
  // Where the trace goes, in the widget's device pixels.
  struct Layout {
    qreal dpr = 1;
    QTransform toDevice;                // from panel pixels
    QSize pixels;                       // the widget's
    QRectF screen;                      // inside the frame
    QRect clip;                         // the screen's whole pixels
    int left = 0, columns = 0, th = 1;  // the first column, their number, the thickness
    qreal mid = 0, half = 0;            // the centre row, and the rows to full scale
    bool traced() const { return screen.width() >= 2 && screen.height() >= 2; }
    int row(int sample) const { return int(std::floor(mid - sample * half / 32768.0)); }
    // The rows a column's glow covers for its highest and its lowest sample.
    int glowTop(int highest) const { return row(highest) - th; }
    int glowBottom(int lowest) const { return row(lowest) + 2 * th - 1; }
  };
  Layout layout() const;
  const QImage& screenImage(const QTransform& toDevice) const;
  QRectF screenRect() const;

  mutable QImage background_;
  mutable QTransform backgroundTransform_;  // the mapping background_ was drawn with
  QImage frame_;                            // the background with the latest trace
  qint64 frameBackground_ = 0;              // the background frame_ was made from
  unsigned frameBlocks_ = 0;                // the block whose trace frame_ holds
  // For each pixel column of frame_, the first and last row its trace changed
  // (first > last: none), put back from the background before the next trace.
  std::vector<std::pair<int, int>> traced_;
  std::vector<QRect> core_;  // the trace's columns, kept to spare an allocation a frame
  std::vector<std::int16_t> samples_;
  unsigned blocks_ = 0;
};

}  // namespace vimbrel::panel
