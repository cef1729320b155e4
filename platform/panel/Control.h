// The base of every control: its name, layout editing (move, resize, outline) and painting.
#pragma once

#include <QMouseEvent>
#include <QPoint>
#include <QRect>
#include <QWheelEvent>
#include <QWidget>

#include <string>

#include "platform/panel/PanelRecord.h"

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

 protected:
  bool editing() const { return panel_->editing; }
  PnPanel* panel() const { return panel_; }
  ValueBubble* bubble() const { return panel_->bubble; }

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
};

}  // namespace vimbrel::panel
