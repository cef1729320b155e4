// The base of every control: its name, layout editing (move, resize, outline) and painting.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QRect>
#include <QWheelEvent>
#include <QWidget>

#include <cstdint>
#include <string>

#include "platform/panel/PanelRecord.h"
#include "platform/panel/ValueFormat.h"

class QPainter;

namespace vimbrel::panel {

enum class Kind { Section, Label, Knob, Fader, CheckButton, Spinner, Oscilloscope, Button };

// Base of every control: its name, layout editing (move, resize, outline), painting.
class Control : public QWidget {
 public:
  Control(PnPanel* panel, Kind kind, const char* name);
  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // Shows the bound variable again; never writes it.
  virtual void sync() {}
  // Layout editing switched on or off.
  virtual void editingChanged(bool on);

  // Words (PnDescribe) and the wording of the value read-out (PnSetValueFormat).
  void setWords(const QString& words);
  void setValueFormat(const ValueFormat& format) { valueFormat_ = format; }
  const ValueFormat& valueFormat() const { return valueFormat_; }
  // The value as its read-out words it (empty for controls without one).
  virtual QString valueText() const { return QString(); }

  // For the undo history: the bits of the bound variable (none for controls without one),
  // and writing them or a rectangle back as the control's own change would, shown at once.
  virtual bool hasValue() const { return false; }
  virtual std::uint32_t valueBits() const { return 0; }
  void restoreValue(std::uint32_t bits);
  void restoreGeometry(const QRect& rect);
  // The value as the control last showed or wrote it; PnUpdate compares it with the variable.
  std::uint32_t lastBits() const { return lastBits_; }
  void rememberValue() { lastBits_ = valueBits(); }

  // The keyboard focus is shown (it came by Tab, or a key has acted on the control).
  bool focusVisible() const { return focusVisible_ && hasFocus(); }

 protected:
  bool editing() const { return panel_->editing; }
  PnPanel* panel() const { return panel_; }
  ValueBubble* bubble() const { return panel_->bubble; }

  virtual void writeBits(std::uint32_t) {}
  // After the control has written its variable for the user: the change goes into the history.
  void changedByUser(std::uint32_t beforeBits);
  void showFocus();
  void tellScreenReaders();  // the value or state has changed
  // A plain Enter while playing: shows the focus and returns true; any other key is
  // left to the window.
  bool enterPressed(QKeyEvent* event);

  bool event(QEvent* event) override;
  virtual void paintControl(QPainter& painter) = 0;
  virtual void playPress(QMouseEvent* event) { event->ignore(); }
  virtual void playMove(QMouseEvent* event) { event->ignore(); }
  virtual void playRelease(QMouseEvent* event) { event->ignore(); }
  virtual void playDoubleClick(QMouseEvent* event) { playPress(event); }
  virtual void playWheel(QWheelEvent* event) { event->ignore(); }

  void paintEvent(QPaintEvent* event) final;
  void mousePressEvent(QMouseEvent* event) final;
  void mouseMoveEvent(QMouseEvent* event) final;
  void mouseReleaseEvent(QMouseEvent* event) final;
  void mouseDoubleClickEvent(QMouseEvent* event) final;
  void wheelEvent(QWheelEvent* event) final;

  // Wheel notches of an event, positive away from the user: fractional for smooth
  // wheels and touchpads, or whole steps with the fractions carried over.
  static double wheelNotches(const QWheelEvent* event);
  int wheelSteps(const QWheelEvent* event);
  // The cursor shown over the control while playing (not in layout editing).
  void setPlayCursor(Qt::CursorShape shape);

 private:
  enum class Drag { None, Move, Resize };
  bool nearCorner(QPointF pos) const;
  void showGeometry();

  PnPanel* panel_;
  Kind kind_;
  std::string name_;
  Drag drag_ = Drag::None;
  QPointF dragStartGlobal_;
  QRect dragStartGeometry_;
  int wheelRemainder_ = 0;
  Qt::CursorShape playCursor_ = Qt::ArrowCursor;
  ValueFormat valueFormat_;
  std::uint32_t lastBits_ = 0;
  bool focusVisible_ = false;
};

}  // namespace vimbrel::panel
