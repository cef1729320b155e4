// The keyboard's walk through the window: sections in reading order, tables moved in by arrows.
#include "platform/panel/FocusWalk.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

namespace {

// Works out where the keyboard focus goes next. stops gathers controls into blocks by frame, adds
// the joined widgets and sorts the blocks, and stopsOf splits each block's controls into tables
// and single stops. step, arrow and remember each rebuild that list and search it. Between calls
// only joined_ and lastCell_ persist: remember writes a table's last cell and step reads it, so
// remember must hear of focus changes for a table to be re-entered where it was left.
constexpr std::size_t kLeastTableCells = 4;

// Visibility is asked relative to the window, so a hidden window does not by itself empty the
// walk.
bool takesTab(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
         (w->parentWidget() == nullptr || w->isVisibleTo(w->window()));
}

// Reading order of rectangles: rows from the top, a row being what starts above the
// bottom of its first (top-most) member; each row from the left.
template <typename T, typename RectOf>
void sortInReadingOrder(std::vector<T>& items, RectOf rectOf) {
  // Sorting by top first lets the loop below cut rows in one scan. A single comparison by
  // overlapping rows would not do: overlap is not transitive, and a sort needs a consistent order.
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    const QRect ra = rectOf(a), rb = rectOf(b);
    return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
  });
  std::vector<T> ordered;
  ordered.reserve(items.size());
  for (std::size_t start = 0; start < items.size();) {
    // The limit stays that of the row's first item, however tall the others are. With a first item
    // at top 0 and height 40, one at 30 joins its row and one at 45 starts the next.
    const int rowBottom = rectOf(items[start]).top() + rectOf(items[start]).height();
    std::size_t end = start + 1;
    while (end < items.size() && rectOf(items[end]).top() < rowBottom) ++end;
    std::vector<T> row(items.begin() + std::ptrdiff_t(start), items.begin() + std::ptrdiff_t(end));
    std::stable_sort(row.begin(), row.end(), [&](const T& a, const T& b) {
      const QRect ra = rectOf(a), rb = rectOf(b);
      return ra.left() != rb.left() ? ra.left() < rb.left() : ra.top() < rb.top();
    });
    ordered.insert(ordered.end(), row.begin(), row.end());
    start = end;
  }
  items = std::move(ordered);
}

// A block has either members or joined widgets, or neither for an empty frame, which then adds no
// stops. The area serves only for sorting.
struct Block {
  QRect area;
  std::vector<Control*> members;
  std::vector<QWidget*> joined;  // widgets of the panel's own, in their order
};

// The stops of one section: tables of like controls, then the rest, in reading order.
std::vector<FocusStop> stopsOf(const std::vector<Control*>& members) {
  struct Placed {
    FocusStop stop;
    QRect bounds;
  };
  std::vector<Placed> placed;
  std::set<const Control*> inTable;
  // Like controls: same kind and size.
  std::map<std::tuple<int, int, int>, std::vector<Control*>> alike;
  for (Control* c : members)
    alike[{int(c->kind()), c->placement().width(), c->placement().height()}].push_back(c);
  for (auto& [key, group] : alike) {
    if (group.size() < kLeastTableCells) continue;
    std::set<int> tops, lefts;
    // Distinct positions, which show up two controls lying on the same spot.
    std::set<std::pair<int, int>> corners;
    for (const Control* c : group) {
      tops.insert(c->placement().top());
      lefts.insert(c->placement().left());
      corners.insert({c->placement().top(), c->placement().left()});
    }
    // Eight controls over 2 tops and 4 lefts pass, as 2 * 4 = 8; with one cell missing, 7 differs
    // from 8 and they stay single stops. The corner count catches a grid with one cell empty and
    // another doubled, where the product alone would match.
    if (corners.size() != group.size() || tops.size() * lefts.size() != group.size()) continue;
    Placed table;
    // The sets iterate in ascending order, giving rows from the top and cells from the left. The
    // check above leaves one control for each place, so all rows are equally long, which arrow
    // relies on.
    for (const int top : tops) {
      std::vector<QWidget*> row;
      for (const int left : lefts)
        for (Control* c : group)
          if (c->placement().top() == top && c->placement().left() == left) row.push_back(c);
      table.stop.rows.push_back(std::move(row));
    }
    for (Control* c : group) {
      // The union of the cells lets the whole table sort as one rectangle among the single stops.
      table.bounds |= c->placement();
      inTable.insert(c);
    }
    placed.push_back(std::move(table));
  }
  for (Control* c : members)
    if (!inTable.count(c)) placed.push_back({FocusStop{{{c}}}, c->placement()});
  sortInReadingOrder(placed, [](const Placed& p) { return p.bounds; });
  std::vector<FocusStop> stops;
  for (Placed& p : placed) stops.push_back(std::move(p.stop));
  return stops;
}

}  // namespace

bool FocusStop::holds(const QWidget* widget) const {
  for (const auto& row : rows)
    if (std::find(row.begin(), row.end(), widget) != row.end()) return true;
  return false;
}

void FocusWalk::joinSection(const QRect& area, std::vector<QWidget*> widgets,
                            bool afterControls) {
  if (widgets.empty()) return;
  // The first widget is the section's key, so joining again replaces the old entry; that is also
  // why an empty list is turned away above.
  leaveSection(widgets.front());
  joined_.push_back({area, std::move(widgets), afterControls});
}

void FocusWalk::leaveSection(const QWidget* first) {
  joined_.erase(std::remove_if(joined_.begin(), joined_.end(),
                               [&](const Joined& j) { return j.widgets.front() == first; }),
                joined_.end());
}

std::vector<FocusStop> FocusWalk::stops(const std::vector<Control*>& controls) const {
  std::vector<Block> blocks;
  std::vector<const Control*> frames;
  for (const Control* c : controls)
    if (c->kind() == Kind::Section) frames.push_back(c);
  // Indices rather than pointers, since blocks still grows below and may move its elements.
  std::map<const Control*, std::size_t> blockOfFrame;
  for (const Control* frame : frames) {
    blockOfFrame[frame] = blocks.size();
    blocks.push_back({frame->placement(), {}, {}});
  }
  for (Control* c : controls) {
    if (c->kind() == Kind::Section || !takesTab(c)) continue;
    // The smallest frame holding the control's centre is its section.
    const Control* home = nullptr;
    for (const Control* frame : frames) {
      const QRect f = frame->placement();
      if (!f.contains(c->placement().center())) continue;
      // With nested frames the inner one wins: 80 by 50 (4000) beats 200 by 100 (20000). Of equal
      // areas the earlier frame stays.
      if (!home || f.width() * f.height() < home->placement().width() * home->placement().height())
        home = frame;
    }
    if (home)
      blocks[blockOfFrame[home]].members.push_back(c);
    else
      blocks.push_back({c->placement(), {c}, {}});
  }
  std::vector<Block> after;
  for (const Joined& j : joined_) (j.afterControls ? after : blocks).push_back({j.area, {}, j.widgets});
  sortInReadingOrder(blocks, [](const Block& b) { return b.area; });
  sortInReadingOrder(after, [](const Block& b) { return b.area; });
  // Appended after both sorts, so a position higher up in the window cannot bring these sections
  // forward.
  blocks.insert(blocks.end(), after.begin(), after.end());

  std::vector<FocusStop> walk;
  for (const Block& b : blocks) {
    for (FocusStop& stop : stopsOf(b.members)) walk.push_back(std::move(stop));
    for (QWidget* w : b.joined)
      if (takesTab(w)) walk.push_back(FocusStop{{{w}}});
  }
  return walk;
}

QWidget* FocusWalk::step(const std::vector<Control*>& controls, const QWidget* from, bool next) {
  const std::vector<FocusStop> walk = stops(controls);
  const int n = int(walk.size());
  if (n == 0) return nullptr;
  int at = -1;
  for (int i = 0; i < n && from; ++i)
    if (walk[std::size_t(i)].holds(from)) at = i;
  // A widget that is null or not in the walk starts just outside it: -1 steps forward to 0, n
  // steps back to n - 1.
  const int start = at < 0 ? (next ? -1 : n) : at;
  // The added n is needed because % keeps the sign: with 5 stops, going back from 0 gives -1, then
  // 4.
  const int index = ((start + (next ? 1 : -1)) % n + n) % n;
  const FocusStop& stop = walk[std::size_t(index)];
  // A table is entered at the cell that had the focus last, else its first.
  const auto last = lastCell_.find(stop.first());
  // The layout may have changed since the cell was remembered, so it counts only if this stop
  // still holds it.
  if (last != lastCell_.end() && stop.holds(last->second)) return last->second;
  return stop.first();
}

QWidget* FocusWalk::arrow(const std::vector<Control*>& controls, const QWidget* from,
                          int key) const {
  const auto* control = dynamic_cast<const Control*>(from);
  if (!control) return nullptr;
  // A knob or fader keeps Up and Down (and the page keys) for its value.
  const bool valueCells = control->kind() == Kind::Knob || control->kind() == Kind::Fader;
  // These keys give null here, which tells the caller that the focus does not move.
  if (valueCells && key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Home &&
      key != Qt::Key_End)
    return nullptr;
  for (const FocusStop& stop : stops(controls)) {
    if (!stop.table() || !stop.holds(from)) continue;
    for (std::size_t r = 0; r < stop.rows.size(); ++r) {
      const auto& row = stop.rows[r];
      const auto it = std::find(row.begin(), row.end(), from);
      if (it == row.end()) continue;
      const std::size_t c = std::size_t(it - row.begin());
      switch (key) {
        case Qt::Key_Left:
          return c > 0 ? row[c - 1] : nullptr;
        case Qt::Key_Right:
          return c + 1 < row.size() ? row[c + 1] : nullptr;
        // The same column index is valid in the neighbouring row because a table's rows are
        // equally long.
        case Qt::Key_Up:
          return r > 0 ? stop.rows[r - 1][c] : nullptr;
        case Qt::Key_Down:
          return r + 1 < stop.rows.size() ? stop.rows[r + 1][c] : nullptr;
        case Qt::Key_Home:
          return c > 0 ? row.front() : nullptr;
        case Qt::Key_End:
          return c + 1 < row.size() ? row.back() : nullptr;
        default:
          return nullptr;
      }
    }
  }
  return nullptr;
}

// Only tables are recorded. The key is the table's present first cell, so a layout change that
// alters that cell makes step start at the new first one.
void FocusWalk::remember(const std::vector<Control*>& controls, QWidget* widget) {
  for (const FocusStop& stop : stops(controls))
    if (stop.table() && stop.holds(widget)) {
      lastCell_[stop.first()] = widget;
      return;
    }
}

}  // namespace vimbrel::panel
