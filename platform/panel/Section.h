// A section: the captioned plate that groups controls.
#pragma once

#include <QString>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

class Section : public Control {
 public:
  Section(PnPanel* panel, const char* name, const char* caption);
  QString caption() const { return caption_; }

 protected:
  void paintControl(QPainter& painter) override;

 private:
  QString caption_;
};

}  // namespace vimbrel::panel
