// A push button: calls its handler when clicked.
#pragma once

#include <QEnterEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

// Leads mouse and key input to a caller's handler, with pressed_ and hovered_ holding what the
// painting shows; the base class maps mouse events to panel pixels and calls the play handlers
// outside layout editing.
class Button : public Control {
 public:
  Button(PnPanel* panel, const char* name, const char* text, PnButtonHandler handler, void* user);
  QString text() const { return text_; }

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;
  void playRelease(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString text_;
  PnButtonHandler handler_;
  // Handed to handler_ as it came; the button neither reads nor frees it.
  void* user_;
  bool pressed_ = false;
  bool hovered_ = false;
};

}  // namespace vimbrel::panel
