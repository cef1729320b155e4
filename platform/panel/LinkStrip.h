// The panel's Link strip: Link on and off and the number of peers, beside the transport.
#pragma once

#include <QRect>
#include <QWidget>

#include "platform/panel/Panel.h"
#include "platform/panel/StripParts.h"

struct PnPanel;

namespace vimbrel::panel {

// The strip, a child of the canvas and not one of the controls: it takes no
// part in layout editing, undo or the placements; its button is a stop of
// Tab's walk. It sits in the free band above the controls, left of the
// transport strip (at the right end when there is none), and zooms with the
// panel. Its one button is a push button to screen readers, named "Link", lit
// while on, whose press is a click, described with the state; the state's
// word ("OFF", "NO PEERS", "1 PEER", "3 PEERS") is drawn left of it, the
// status object "linkState" of that name described as "Link on, 3 peers". Each
// change of the state is announced to screen readers.
class LinkStrip : public Strip {
 public:
  LinkStrip(PnPanel* panel, PnButtonHandler handler, void* user, QWidget* canvas);
  void setState(bool on, unsigned peers);
  // A tempo before the peers ("400 BPM \u00b7 1 PEER"); 0: none.
  void setTempo(float bpm);
  bool on() const { return on_; }
  QString stateWord() const;
  // The state as a sentence's words: "Link off", "Link on, no peers", "Link on, 1 peer".
  QString stateWords() const;
  QRect area() const;
  void place();
  ~LinkStrip() override;

 private:
  class Button;
  bool on_ = false;
  unsigned peers_ = 0;
  float tempo_ = 0.0f;
  void refresh(bool changed);
  StatusWord* word_;
  Button* button_;
};

}  // namespace vimbrel::panel
