// The base of every control: its name, layout editing (move, resize, outline) and painting.
#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QTransform>
#include <QWheelEvent>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/panel/PanelRecord.h"
#include "platform/panel/ValueFormat.h"

class QPainter;

namespace vimbrel::panel {

enum class Kind { Section, Label, Knob, Fader, CheckButton, Spinner, Oscilloscope, Button };

// Base of every control: its name, layout editing (move, resize, outline), painting.
//
// A control lives in panel pixels: its placement is what PnPlaceControls gives and
// PnEditGetPlacement reads back, and the widget itself is that rectangle zoomed into
// the window. Painting, the play handlers and layout editing all work in panel
// pixels: the painter comes scaled, mouse events come mapped, and width(), height(),
// size(), rect() and resize() below hide QWidget's own, which count window pixels.
class Control : public QWidget {
 public:
  Control(PnPanel* panel, Kind kind, const char* name);
  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // The rectangle in panel pixels; setting it moves the widget to its zoomed place.
  QRect placement() const { return placement_; }
  void setPlacement(const QRect& placement);
  // Puts the widget where the panel's zoom puts its placement.
  void applyZoom();
  // A point in the widget's own (window) pixels in panel pixels from the control's
  // top-left corner, and back.
  QPointF toPanel(QPointF widgetPoint) const;
  QPointF toWidget(QPointF panelPoint) const;
  // The playing mark of PnHighlight.
  bool highlighted() const { return panel_->highlighted == this; }
  PnPanel* panel() const { return panel_; }
  // Layout editing is on: the controls take no value changes.
  bool editing() const { return panel_->editing; }
  // Shows the bound variable again; never writes it.
  virtual void sync() {}
  // Layout editing switched on or off.
  virtual void editingChanged(bool on);

  // Words (PnDescribe) and the wording of the value read-out (PnSetValueFormat).
  void setWords(const QString& words);
  const QString& words() const { return words_; }
  // A controller's binding in words (PnSetControlNote): on a line of its own under the
  // tooltip, and after the value in what screen readers are told.
  void setNote(const QString& note, bool bound);
  const QString& note() const { return note_; }
  bool bound() const { return bound_; }
  // Can be bound to a controller: it holds a value that the user sets.
  bool learnable() const;
  void setValueFormat(const ValueFormat& format) { valueFormat_ = format; }
  const ValueFormat& valueFormat() const { return valueFormat_; }
  // The value as its read-out words it (empty for controls without one).
  virtual QString valueText() const { return QString(); }
  // Any value of the variable in the read-out's words.
  virtual QString textOf(double value) const;

  // For the undo history: the bits of the bound variable (none for controls without one),
  // and writing them or a rectangle back as the control's own change would, shown at once.
  virtual bool hasValue() const { return false; }
  virtual std::uint32_t valueBits() const { return 0; }
  void restoreValue(std::uint32_t bits);
  void restoreGeometry(const QRect& rect);
  // The value as the control last showed or wrote it; PnUpdate compares it with the variable.
  std::uint32_t lastBits() const { return lastBits_; }
  void rememberValue() { lastBits_ = valueBits(); }

  // A change made for the user by other means (a screen reader): one change of its own
  // in the undo history, announced as the user's edits are.
  void changeAsUser(const std::function<void()>& change);

  // A move from outside the window (PnMoveFromOutside): written exactly, shown, and a
  // change in the history as the user's wheel is; false for a control without a value.
  bool moveFromOutside(double value);
  // Where an uncaught controller stands (PnShowPickup), in the variable's units;
  // taken away after kPickupIdleMs without a new position.
  void showPickup(bool shown, double value);
  bool pickupShown() const { return pickupShown_; }
  double pickupValue() const { return pickupValue_; }
  // While the marker shows, where the controller stands and which way it must go to take
  // the value over, for screen readers ("controller at -3.0 dB, bring it up to take
  // over"); empty otherwise.
  QString pickupWords() const;
  static constexpr int kPickupIdleMs = 2000;

  // The keyboard focus is shown (it came by Tab, or a key has acted on the control).
  bool focusVisible() const { return focusVisible_ && hasFocus(); }

 protected:
  ValueBubble* bubble() const { return panel_->bubble; }

  virtual void writeBits(std::uint32_t) {}
  // Writes value for the user as the control's own edits do (no history grouping of its
  // own); false when the control holds no value.
  virtual bool setFromController(double) { return false; }
  // The colour of the pickup marker, faint beside the value's own.
  static QColor pickupColour();
  // What screen readers are told of the control has changed (its note, its pickup).
  void tellDescription();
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

  // Panel pixels, as placed (see above).
  int width() const { return placement_.width(); }
  int height() const { return placement_.height(); }
  QSize size() const { return placement_.size(); }
  QRect rect() const { return QRect(QPoint(0, 0), placement_.size()); }
  void resize(int w, int h) { setPlacement(QRect(placement_.topLeft(), QSize(w, h))); }
  // The painter's mapping from panel pixels to the widget's pixels.
  QTransform panelTransform() const;

  // A picture drawn once in the widget's device pixels and then only copied,
  // for what changes only with its size and the zoom but is repainted often.
  struct CachedPicture {
    QImage image;          // in device pixels
    QTransform transform;  // the mapping image was drawn with
  };
  // Copies `cache` into the widget, drawing it first with `draw` (in panel
  // pixels, antialiased) when the widget's size or the zoom has changed.
  void paintCached(QPainter& painter, CachedPicture& cache,
                   const std::function<void(QPainter&)>& draw) const;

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
  // The event with its positions in panel pixels; the global position is divided by
  // the zoom too, so that drags measure panel pixels.
  QMouseEvent inPanelPixels(const QMouseEvent* event) const;

  PnPanel* panel_;
  Kind kind_;
  std::string name_;
  QRect placement_;
  Drag drag_ = Drag::None;
  QPointF dragStartGlobal_;
  QRect dragStartGeometry_;
  int wheelRemainder_ = 0;
  Qt::CursorShape playCursor_ = Qt::ArrowCursor;
  ValueFormat valueFormat_;
  std::uint32_t lastBits_ = 0;
  bool focusVisible_ = false;
  QString words_;
  QString note_;
  bool bound_ = false;
  bool pickupShown_ = false;
  double pickupValue_ = 0.0;
  QTimer pickupIdle_;
};

}  // namespace vimbrel::panel
