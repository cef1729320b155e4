// The panel's Link strip: Link on and off and the number of peers, beside the transport.
#pragma once

#include <QPushButton>
#include <QRect>
#include <QWidget>

#include "platform/panel/Panel.h"

struct PnPanel;

namespace vimbrel::panel {

// The strip, a child of the canvas and not one of the controls: it takes no
// part in Tab, layout editing, undo or the placements. It sits in the free
// band above the controls, left of the transport strip (at the right end when
// there is none), and zooms with the panel. Its one button is a checkable push
// button to screen readers, named "Link", checked while on, described with
// the state; the state's word ("OFF", "NO PEERS", "1 PEER", "3 PEERS") is
// drawn left of it.
class LinkStrip : public QWidget {
 public:
  LinkStrip(PnPanel* panel, PnButtonHandler handler, void* user, QWidget* canvas);
  void setState(bool on, unsigned peers);
  bool on() const { return on_; }
  QString stateWord() const;
  QRect area() const;
  void place();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Button;
  PnPanel* panel_;
  bool on_ = false;
  unsigned peers_ = 0;
  Button* button_;
};

}  // namespace vimbrel::panel
