// Inside the Qt panel: the panel record and the painted controls.
//
// Not part of the panel's interface (that is Panel.h); the panel's own sources,
// its tests and the demo tool include it. Every control is a QWidget child of
// the panel's canvas whose objectName is the control's name.
#pragma once

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/panel/Panel.h"

class QPainter;

namespace vimbrel::panel {

class Control;
class Canvas;
class PanelWindow;
class ValueBubble;
class KeyFilter;

enum class Kind { Section, Label, Knob, Fader, CheckButton, Spinner, Oscilloscope, Button };

}  // namespace vimbrel::panel

// The panel record behind a PnHandle.
struct PnPanel {
  PnKeyHandler keyHandler = nullptr;
  void* keyUser = nullptr;
  vimbrel::panel::PanelWindow* window = nullptr;  // owns the canvas and every control
  vimbrel::panel::Canvas* canvas = nullptr;
  vimbrel::panel::ValueBubble* bubble = nullptr;
  vimbrel::panel::KeyFilter* filter = nullptr;
  std::vector<vimbrel::panel::Control*> controls;  // in the order they were added
  std::unordered_map<std::string, vimbrel::panel::Control*> byName;
  vimbrel::panel::Control* selected = nullptr;  // the control last touched in layout editing
  bool editing = false;
  bool shown = false;   // the window has been shown (first PnAdvanceAll)
  bool closed = false;  // the user has closed the window

  void add(vimbrel::panel::Control* control);
  void syncAll();               // every control shows its variable again
  void fitCanvas(bool shrink);  // canvas = bounding box of the controls
  void setEditing(bool on);
  void callKeyHandler(int repeat, int character, std::uint32_t modifiers) const;
};

namespace vimbrel::panel {

// Colours and fonts shared by the controls.
namespace look {
QColor background();
QFont font(qreal pixelSize, bool bold = false);
QFont monoFont(qreal pixelSize, bool bold = true);
}  // namespace look

// The drawing area that holds the controls, in panel pixels.
class Canvas : public QWidget {
 public:
  Canvas(PnPanel* panel, QWidget* parent);
  void setTitle(const QString& title) { title_ = title; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PnPanel* panel_;
  QString title_;
};

// The top-level window: the canvas, centred when the window is larger.
class PanelWindow : public QWidget {
 public:
  explicit PanelWindow(PnPanel* panel);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PnPanel* panel_;
};

// The small read-out shown next to a control while it is being changed.
class ValueBubble : public QWidget {
 public:
  explicit ValueBubble(QWidget* parent);
  // Shows text next to the control; hides after hideAfterMs (0: stays until hideSoon).
  void showFor(const QWidget* control, const QString& text, int hideAfterMs = 0);
  void hideSoon(int ms = 600);
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QTimer hideTimer_;
};

// Application-wide filter: space and back-quote go to the key handler whatever has focus;
// a mouse press outside a spinner that is being typed into ends the typing.
class KeyFilter : public QObject {
 public:
  explicit KeyFilter(PnPanel* panel) : panel_(panel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PnPanel* panel_;
};

// The character a key event reports to the key handler (see Panel.h).
int keyCharacter(const QKeyEvent* event);
std::uint32_t keyModifiers(Qt::KeyboardModifiers modifiers);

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

class Section : public Control {
 public:
  Section(PnPanel* panel, const char* name, const char* caption);
  QString caption() const { return caption_; }

 protected:
  void paintControl(QPainter& painter) override;

 private:
  QString caption_;
};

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

// Knob and fader: a float over 0..1.
class UnitControl : public Control {
 public:
  UnitControl(PnPanel* panel, Kind kind, const char* name, float* value);
  void sync() override;
  float shownValue() const { return shown_; }  // the value on screen, within 0..1

 protected:
  void setByUser(double value);  // clamps to 0..1, writes the variable, shows it
  void showValueBubble(int hideAfterMs);
  void playWheel(QWheelEvent* event) override;
  void playRelease(QMouseEvent* event) override;

  float* value_;
  float shown_ = 0.0f;
  bool dragging_ = false;
  QPointF dragStart_;
  double dragStartValue_ = 0.0;
};

class Knob : public UnitControl {
 public:
  Knob(PnPanel* panel, const char* name, float* value);

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;
};

class Fader : public UnitControl {
 public:
  Fader(PnPanel* panel, const char* name, float* value);

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;

 private:
  QRectF capRect(double value) const;
  double travel() const;
};

class CheckButton : public Control {
 public:
  CheckButton(PnPanel* panel, const char* name, int* value);
  void sync() override;
  bool shownOn() const { return shown_; }
  void setByUser(bool on);

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;
  void playRelease(QMouseEvent* event) override;
  void playDoubleClick(QMouseEvent* event) override;

 private:
  int* value_;
  bool shown_ = false;
  int group_ = -1;         // step group (step / 4) when the name ends in "-NN", else -1
  bool painting_ = false;  // dragging across buttons sets them all to paintState_
  bool paintState_ = false;
};

class Spinner : public Control {
 public:
  Spinner(PnPanel* panel, const char* name, float* value, float minimum, float maximum,
          unsigned decimals);
  void sync() override;
  void editingChanged(bool on) override;
  QString shownText() const;  // the text on screen
  bool typing() const { return typing_; }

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

 private:
  double clamped(double v) const;
  double shownClamped() const { return clamped(shown_); }
  void stepBy(int steps);
  void setByUser(double v);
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

class Oscilloscope : public Control {
 public:
  Oscilloscope(PnPanel* panel, const char* name);
  void stream(unsigned count, const std::int16_t* samples);
  const std::vector<std::int16_t>& samples() const { return samples_; }
  unsigned blocks() const { return blocks_; }

 protected:
  void paintControl(QPainter& painter) override;

 private:
  QPixmap screenImage() const;
  QRectF screenRect() const;

  mutable QPixmap background_;
  std::vector<std::int16_t> samples_;
  unsigned blocks_ = 0;
};

class Button : public Control {
 public:
  Button(PnPanel* panel, const char* name, const char* text, PnButtonHandler handler, void* user);
  QString text() const { return text_; }

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;
  void playRelease(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString text_;
  PnButtonHandler handler_;
  void* user_;
  bool pressed_ = false;
  bool hovered_ = false;
};

}  // namespace vimbrel::panel
