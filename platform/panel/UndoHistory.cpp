// The panel's undo history: the user's changes, each the values or rectangles of its controls
// before and after.
#include "platform/panel/UndoHistory.h"

#include <QElapsedTimer>

#include <iterator>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

// Keeps a bounded list of changes and steps back and forth through it. startChange or continueRun
// picks the current key, and values or rectangles recorded under the same key gather in one
// change, so one undo takes them all back. done_ counts the changes in effect: undo applies the
// one before it, redo the one at it. The clock here, started by its first call, times input events
// that carry no timestamp of their own.
std::int64_t panelClockMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

std::int64_t inputTimeMs(const QInputEvent* event) {
  if (event->timestamp() != 0) return std::int64_t(event->timestamp());
  return panelClockMs();
}

void UndoHistory::startChange() {
  key_ = ++lastKey_;
  endRun();
}

void UndoHistory::endRun() {
  runControl_ = nullptr;
  runKey_ = 0;
}

void UndoHistory::continueRun(const Control* control, std::int64_t timeMs) {
  // The run goes on while it is the newest change, on the same control, without a pause.
  const bool newest = done_ > 0 && done_ == changes_.size() && changes_.back().key == runKey_;
  // The gap is measured from the last step, not the first, so a steady run may last any time. The
  // key test keeps a run going that has no change in the list yet, or whose change vanished
  // because the value came back to its start.
  const bool goesOn = control == runControl_ && timeMs >= runTimeMs_ &&
                      timeMs - runTimeMs_ < kRunGapMs && (newest || runKey_ == key_);
  if (!goesOn) {
    key_ = ++lastKey_;
    runKey_ = key_;
    runControl_ = control;
  }
  key_ = runKey_;
  runTimeMs_ = timeMs;
}

void UndoHistory::recordValue(Control* control, std::uint32_t before, std::uint32_t after) {
  if (before == after) return;
  UndoEntry entry;
  entry.control = control;
  entry.beforeBits = before;
  entry.afterBits = after;
  record(entry);
}

void UndoHistory::recordGeometry(Control* control, const QRect& before, const QRect& after) {
  if (before == after) return;
  UndoEntry entry;
  entry.control = control;
  entry.geometry = true;
  entry.beforeRect = before;
  entry.afterRect = after;
  record(entry);
}

void UndoHistory::record(const UndoEntry& entry) {
  // A new change after an undo drops what could be redone: with five changes and done_ at 3, the
  // last two go.
  if (done_ < changes_.size())
    changes_.erase(changes_.begin() + std::ptrdiff_t(done_), changes_.end());
  if (changes_.empty() || changes_.back().key != key_) {
    changes_.push_back(Change{key_, {}});
    if (changes_.size() > kDepth) changes_.pop_front();
  }
  std::vector<UndoEntry>& entries = changes_.back().entries;
  auto same = entries.begin();
  while (same != entries.end() &&
         (same->control != entry.control || same->geometry != entry.geometry))
    ++same;
  if (same == entries.end()) {
    entries.push_back(entry);
  } else {
    // The control changed again within the change: it keeps its first before.
    same->afterBits = entry.afterBits;
    same->afterRect = entry.afterRect;
    // A value taken from 5 to 7 and back to 5 leaves no entry, and a change without entries is
    // removed below, so no undo step does nothing.
    const bool backWhereItWas =
        same->geometry ? same->beforeRect == same->afterRect : same->beforeBits == same->afterBits;
    if (backWhereItWas) entries.erase(same);
  }
  if (entries.empty()) changes_.pop_back();
  done_ = changes_.size();
}

bool UndoHistory::undo() {
  if (done_ == 0) return false;
  const Change& change = changes_[--done_];
  // Last entry first, the reverse of redo. The controls are used unchecked, so they must still
  // exist.
  for (auto e = change.entries.rbegin(); e != change.entries.rend(); ++e) {
    if (e->geometry)
      e->control->restoreGeometry(e->beforeRect);
    else
      e->control->restoreValue(e->beforeBits);
  }
  startChange();
  return true;
}

bool UndoHistory::redo() {
  if (done_ == changes_.size()) return false;
  const Change& change = changes_[done_++];
  for (const UndoEntry& e : change.entries) {
    if (e.geometry)
      e.control->restoreGeometry(e.afterRect);
    else
      e.control->restoreValue(e.afterBits);
  }
  startChange();
  return true;
}

}  // namespace vimbrel::panel
