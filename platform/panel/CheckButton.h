// A check button: an int that is 0 or 1, also the sequencer's step buttons.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

class CheckButton : public Control {
 public:
  CheckButton(PnPanel* panel, const char* name, int* value);
  void sync() override;
  bool shownOn() const { return shown_; }
  void setByUser(bool on);
  bool hasValue() const override { return value_ != nullptr; }
  std::uint32_t valueBits() const override;

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;
  void playRelease(QMouseEvent* event) override;
  void playDoubleClick(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void writeBits(std::uint32_t bits) override;
  bool setFromController(double value) override;

 private:
  int* value_;
  bool shown_ = false;
  int group_ = -1;         // step group (step / 4) when the name ends in "-NN", else -1
  bool painting_ = false;  // dragging across buttons sets them all to paintState_
  bool paintState_ = false;
};

}  // namespace vimbrel::panel
