// The panel's transport strip: Play, Stop and Play from the top, beside the controls.
#pragma once

#include <QRect>
#include <QWidget>

#include "platform/panel/Panel.h"
#include "platform/panel/StripParts.h"

struct PnPanel;

namespace vimbrel::panel {

// One of the strip's buttons, a push button to screen readers: its name, its words, a
// press that is a click. Play is lit while playing, Stop while stopped (PnShowTransport).
class TransportButton : public StripButton {
 public:
  TransportButton(PnPanel* panel, int command, QWidget* parent);
  int command() const { return command_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int command_;
};

// The strip itself, a child of the canvas and not one of the controls: it takes
// no part in layout editing, undo or the placements; its buttons are stops of
// Tab's walk. It sits at the top right of the free band above the controls and
// zooms with the panel. Its state word is the status object "transportState"
// ("PLAYING", "STOPPED"), and each change is announced to screen readers.
class TransportStrip : public Strip {
 public:
  TransportStrip(PnPanel* panel, PnTransportHandler handler, void* user, QWidget* canvas);
  // Calls the handler with command (kPnPlay, kPnStop, kPnPlayFromTop).
  void run(int command);
  // Play or Stop, whichever the state shown calls for (the toggle key).
  void toggle() { run(playing_ ? kPnStop : kPnPlay); }
  // Shows the state; a change is announced ("Playing", "Stopped", "Playing from the top").
  void setPlaying(bool playing);
  bool playing() const { return playing_; }
  // Where the strip lies in panel pixels, and its widget put there by the zoom.
  QRect area() const;
  void place();
  ~TransportStrip() override;

 private:
  PnTransportHandler handler_;
  void* user_;
  bool playing_ = true;  // the drum machine plays from the start
  bool fromTop_ = false;  // inside the handler of Play from the top
  bool told_ = false;     // ... and its start has been announced
  StatusWord* word_;
  TransportButton* buttons_[3];
};

}  // namespace vimbrel::panel
