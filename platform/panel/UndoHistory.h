// The panel's undo history: the user's changes, each the values or rectangles of its controls
// before and after.
#pragma once

#include <QInputEvent>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vimbrel::panel {

class Control;

// When an input event happened, in milliseconds: the window system's time stamp, or for
// events made without one, the panel's own clock.
std::int64_t inputTimeMs(const QInputEvent* event);
// The panel's own clock, in milliseconds, for what comes without an event.
std::int64_t panelClockMs();

// One control in a change: the bits of its bound variable (a float's or an int's, kept
// exactly, so that a loaded 1.5 or NaN comes back as it was), or its rectangle.
struct UndoEntry {
  Control* control = nullptr;
  bool geometry = false;  // moved or resized in layout editing, else a value
  std::uint32_t beforeBits = 0;
  std::uint32_t afterBits = 0;
  QRect beforeRect;
  QRect afterRect;
};

// A linear history on the panel's thread: nothing is locked and the engine never sees it.
// Records are grouped into changes by a key: startChange() begins a change of its own (a
// press, a typed entry, a Load), continueRun() keeps adding to the change of the same
// control while its wheel notches or key presses follow each other closely.
class UndoHistory {
 public:
  static constexpr std::size_t kDepth = 1000;  // changes kept; the oldest go first
  static constexpr std::int64_t kRunGapMs = 1000;

  void startChange();
  void continueRun(const Control* control, std::int64_t timeMs);
  // The first record of a change drops the changes undone before it (the redo branch).
  void recordValue(Control* control, std::uint32_t before, std::uint32_t after);
  void recordGeometry(Control* control, const QRect& before, const QRect& after);
  // Write the controls back as they were before (undo) or after (redo) the change;
  // false when there is none.
  bool undo();
  bool redo();
  std::size_t undoCount() const { return done_; }
  std::size_t redoCount() const { return changes_.size() - done_; }

 private:
  struct Change {
    std::uint64_t key;
    std::vector<UndoEntry> entries;
  };
  void record(const UndoEntry& entry);
  void endRun();

  std::deque<Change> changes_;
  std::size_t done_ = 0;  // changes_[0, done_) are done, the rest undone
  std::uint64_t key_ = 1;
  std::uint64_t lastKey_ = 1;
  const Control* runControl_ = nullptr;
  std::int64_t runTimeMs_ = 0;
  std::uint64_t runKey_ = 0;
};

}  // namespace vimbrel::panel
