// A spinner: a number within a range, stepped by arrows, dragged, or typed.
#pragma once

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWheelEvent>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

class Spinner : public Control {
 public:
  Spinner(PnPanel* panel, const char* name, float* value, float minimum, float maximum,
          unsigned decimals);
  void sync() override;
  void editingChanged(bool on) override;
  QString shownText() const;  // the text on screen
  bool typing() const { return typing_; }
  // Control+Z while typing: drops the typed text (false when nothing has been typed).
  bool dropTyped();
  bool hasValue() const override { return value_ != nullptr; }
  std::uint32_t valueBits() const override;
  QString valueText() const override;
  QString textOf(double value) const override;
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  double step() const { return step_; }
  double shownNumber() const { return shownClamped(); }
  // Set from outside the field (a screen reader): what was typed is dropped, the value
  // lands on a whole step within the range, as an arrow's would.
  void setFromOutside(double v);
  // Words for a value beyond the range that something outside the panel put
  // there: the number is drawn dimmed at the range's end and the value read
  // with these words. Empty: as usual.
  void showBeyond(const QString& words);
  bool beyond() const { return !beyond_.isEmpty(); }

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;
  void playRelease(QMouseEvent* event) override;
  void playDoubleClick(QMouseEvent* event) override;
  void playWheel(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void writeBits(std::uint32_t bits) override;
  // A controller's value is the one the sound already has: kept as it is, only within the
  // range, not put on the field's steps.
  bool setFromController(double value) override;

 private:
  double clamped(double v) const;
  double shownClamped() const { return clamped(shown_); }
  bool shownBeyond() const;  // words are given for the value, and it is beyond the range
  void stepBy(int steps);
  void setByUser(double v);
  bool canBecomeValid(const QString& text) const;  // may this typed text still be taken?
  void commitTyping();
  void cancelTyping();
  int arrowWidth() const;
  void repeatStep();

  float* value_;
  double minimum_;
  double maximum_;
  unsigned decimals_;
  double step_;
  double shown_ = 0.0;
  QString beyond_;
  bool typing_ = false;     // has focus and takes typed digits
  bool replaceAll_ = true;  // the next typed character replaces the whole field
  QString buffer_;
  QTimer repeat_;
  int repeatDirection_ = 0;
  bool dragging_ = false;
  bool pressedOnNumber_ = false;
  QPointF dragStart_;
  double dragStartValue_ = 0.0;
};

}  // namespace vimbrel::panel
