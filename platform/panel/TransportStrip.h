// The panel's transport strip: Play, Stop and Play from the top, beside the controls.
#pragma once

#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include "platform/panel/Panel.h"

struct PnPanel;

namespace vimbrel::panel {

// A strip's word for its state (PLAYING, STOPPED, ...), right-aligned in a box
// of width x height panel pixels at the left of the strip: in the accent
// colour while lit. p is already scaled to panel pixels.
void paintStripWord(QPainter& p, const QString& word, bool lit, int width, int height);

// One of the strip's buttons, a standard push button to screen readers: its
// name, a press action; Play and Stop are checkable and checked while their
// state holds (told as check boxes, like the panel's lit step buttons). Painted
// on the panel's plate. Its check state follows PnShowTransport only, never a
// click.
class TransportButton : public QPushButton {
 public:
  TransportButton(PnPanel* panel, int command, QWidget* parent);
  int command() const { return command_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  PnPanel* panel_;
  int command_;
  bool hovered_ = false;
};

// The strip itself, a child of the canvas and not one of the controls: it
// takes no part in Tab, layout editing, undo or the placements. It sits at the
// top right of the free band above the controls and zooms with the panel.
class TransportStrip : public QWidget {
 public:
  TransportStrip(PnPanel* panel, PnTransportHandler handler, void* user, QWidget* canvas);
  // Calls the handler with command (kPnPlay, kPnStop, kPnPlayFromTop).
  void run(int command);
  // Play or Stop, whichever the state shown calls for (the toggle key).
  void toggle() { run(playing_ ? kPnStop : kPnPlay); }
  void setPlaying(bool playing);
  bool playing() const { return playing_; }
  // Where the strip lies in panel pixels, and its widget put there by the zoom.
  QRect area() const;
  void place();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PnPanel* panel_;
  PnTransportHandler handler_;
  void* user_;
  bool playing_ = true;  // the drum machine plays from the start
  TransportButton* buttons_[3];
};

}  // namespace vimbrel::panel
