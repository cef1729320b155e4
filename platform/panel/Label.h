// A label: a line of text on the panel that takes no input.
#pragma once

#include <QString>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

class Label : public Control {
 public:
  Label(PnPanel* panel, const char* name, const char* text);
  QString text() const { return text_; }
  void editingChanged(bool on) override;

 protected:
  void paintControl(QPainter& painter) override;

 private:
  QString text_;
};

}  // namespace vimbrel::panel
