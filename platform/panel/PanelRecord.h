// The panel record behind a PnHandle: its window, its controls, layout editing.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWindow>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/panel/FocusWalk.h"
#include "platform/panel/Panel.h"
#include "platform/panel/UndoHistory.h"

namespace vimbrel::panel {

class Control;
class Canvas;
class PanelWindow;
class ValueBubble;
class KeyFilter;
class TransportStrip;
class LinkStrip;
class LeadStrip;
class Announcer;
class StatusWord;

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
  vimbrel::panel::Control* selected = nullptr;     // the control last touched in layout editing
  vimbrel::panel::Control* lastFocused = nullptr;  // Tab goes on from here when nothing has focus
  vimbrel::panel::UndoHistory history;
  vimbrel::panel::FocusWalk focusWalk;    // Tab's sections and the tables moved in by arrows
  PnCloseHandler closeHandler = nullptr;  // asked before the user's close goes ahead
  void* closeUser = nullptr;
  bool askingToClose = false;  // the close handler is running
  struct ButtonKey {
    int character;
    std::uint32_t modifiers;
    vimbrel::panel::Control* button;
  };
  std::vector<ButtonKey> buttonKeys;               // PnSetButtonKey
  PnLearnHandler learnHandler = nullptr;           // PnSetLearnHandler; none: no learning
  void* learnUser = nullptr;
  vimbrel::panel::Control* highlighted = nullptr;       // the playing mark (PnHighlight)
  vimbrel::panel::TransportStrip* transport = nullptr;  // PnAddTransport's strip, if any
  vimbrel::panel::LinkStrip* link = nullptr;            // PnAddLink's strip, if any
  std::vector<vimbrel::panel::LeadStrip*> leads;        // PnAddLead's strips, right to left
  void placeStrips();  // the transport's, Link's and the leads', right to left
  vimbrel::panel::Announcer* announcer = nullptr;  // tells screen readers of the strips' news
  vimbrel::panel::StatusWord* fileWord = nullptr;  // PnShowFile's word, once it has been called
  // The panel's extent in panel pixels: the bounding box of the controls from the origin.
  QSize extent{120, 60};
  // Zoom to fit: window pixels per panel pixel, and where the panel's origin lies in
  // the window, so that the panel is centred with the background on two sides.
  double zoom = 1.0;
  QPointF origin;
  bool editing = false;
  // The keyboard's place when layout editing began, given back when it ends, with the ring
  // if it was shown: clicks and nudges meanwhile do not leave the arrows acting on nothing.
  QPointer<QWidget> focusBeforeEditing;
  bool focusRingBeforeEditing = false;
  bool shown = false;   // the window has been shown (first PnAdvanceAll)
  bool embedded = false;  // the window lives inside another program's (PnCreateEmbedded)
  QWindow* hostWindow = nullptr;  // that program's window, as Qt knows it; the panel's to free
  bool closed = false;  // the user has closed the window

  void add(vimbrel::panel::Control* control);
  void syncAll();             // every control shows its variable again
  void update();              // PnUpdate: syncAll, recorded as one change (a Load)
  void moveFocus(bool next);  // Tab, Shift+Tab: the next stop of the focus walk
  // An arrow key on a control in a table: the focus moves to the neighbouring cell;
  // false when the key does not move there.
  bool moveInTable(vimbrel::panel::Control* from, int key);
  void undo();
  void redo();
  void fitCanvas(bool shrink);  // extent = bounding box of the controls; the window's limits
  void applyZoom();             // zoom and origin from the window's size; every control moves
  // The y of a strip `height` tall of the panel's own (transport, Link), in the
  // band above the controls.
  int stripTop(int height) const;
  // A rectangle in panel pixels as the canvas's pixels at the present zoom.
  QRect onCanvas(const QRect& r) const;
  QSize openingSize() const;  // the extent zoomed down, if need be, to fit on the screen
  void setEditing(bool on);
  void placeFileWord();  // in the title band's free room, hidden in layout editing
  void callKeyHandler(int repeat, int character, std::uint32_t modifiers) const;
};
