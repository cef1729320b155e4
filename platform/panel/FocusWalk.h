// The keyboard's walk through the window: sections in reading order, tables moved in by arrows.
#pragma once

#include <QRect>
#include <QWidget>

#include <map>
#include <vector>

namespace vimbrel::panel {

class Control;

// One stop of the Tab walk: a single widget, or a table of like controls lined up in
// rows and columns (a step grid, a row of knobs), which is one stop and is moved in
// with the arrow keys.
struct FocusStop {
  std::vector<std::vector<QWidget*>> rows;  // rows of cells, each row left to right
  bool table() const { return rows.size() > 1 || (!rows.empty() && rows.front().size() > 1); }
  QWidget* first() const { return rows.front().front(); }
  bool holds(const QWidget* widget) const;
};

// Tab walks the sections of the window in reading order (rows of sections from the top,
// each row from the left), and inside each section its stops in reading order. A
// section is a framed area with the controls whose centre lies in it; a control outside
// every frame is a section of its own. Like controls (same kind and size) of one section
// that fill a whole grid of at least four cells form a table. Widgets of the panel's own
// beside the controls (a strip of buttons, say) join with joinSection.
//
// Built afresh from the placements at each use, so layout editing and PnPlaceControls
// need no bookkeeping; a table remembers the cell that had the focus last.
class FocusWalk {
 public:
  // A further section: the widgets, in their own order, within area (panel pixels). A
  // section joined before with the same first widget is replaced (the strip has moved).
  // afterControls: walked after every control's section, whatever its place (such
  // sections among themselves in reading order), so that the walk still opens on the
  // controls.
  void joinSection(const QRect& area, std::vector<QWidget*> widgets, bool afterControls = false);
  // The section whose first widget is `first` leaves the walk (its widgets are going).
  void leaveSection(const QWidget* first);

  // The stops in walking order, from the controls as they are placed now.
  std::vector<FocusStop> stops(const std::vector<Control*>& controls) const;

  // The widget that Tab (next) or Shift+Tab gives the focus to, from `from` (null: from
  // the start or the end); null when nothing takes the focus.
  QWidget* step(const std::vector<Control*>& controls, const QWidget* from, bool next);

  // The cell an arrow key moves to inside the table that holds `from`, or null when
  // the key does not move there (not in a table, at its edge, or a key the control
  // keeps for its value: a knob's or fader's Up and Down).
  QWidget* arrow(const std::vector<Control*>& controls, const QWidget* from, int key) const;

  // The focus has come to `widget`: a table holding it comes back to it.
  void remember(const std::vector<Control*>& controls, QWidget* widget);

 private:
  struct Joined {
    QRect area;
    std::vector<QWidget*> widgets;
    bool afterControls;
  };
  std::vector<Joined> joined_;
  std::map<const QWidget*, QWidget*> lastCell_;  // a table's first cell -> its last focused
};

}  // namespace vimbrel::panel
