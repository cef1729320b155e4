// The oscilloscope: a screen drawing the latest block of samples streamed to it.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QTransform>

#include <cstdint>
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
  QPixmap screenImage(const QTransform& toDevice) const;
  QRectF screenRect() const;

  mutable QPixmap background_;
  mutable QTransform backgroundTransform_;  // the mapping background_ was drawn with
  std::vector<std::int16_t> samples_;
  unsigned blocks_ = 0;
};

}  // namespace vimbrel::panel
