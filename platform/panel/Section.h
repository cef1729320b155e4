// A section: the captioned plate that groups controls.
#pragma once

#include <QImage>
#include <QString>
#include <QTransform>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

class Section : public Control {
 public:
  Section(PnPanel* panel, const char* name, const char* caption);
  QString caption() const { return caption_; }
  // Where the caption is drawn, in the canvas's pixels (empty when none is drawn).
  QRect captionArea() const;

 protected:
  void paintControl(QPainter& painter) override;

 private:
  void paintPlate(QPainter& painter) const;

  QString caption_;
  CachedPicture plate_;
};

}  // namespace vimbrel::panel
