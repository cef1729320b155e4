// A label: a line of text on the panel that takes no input.
#pragma once

#include <QImage>
#include <QString>
#include <QTransform>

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
  void paintLettering(QPainter& painter) const;

  QString text_;
  CachedPicture lettering_[2];  // unlit and lit
};

}  // namespace vimbrel::panel
