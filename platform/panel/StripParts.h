// What the panel's own strips in the title band are made of: their buttons, their state words,
// and the announcer that tells screen readers of a change as it happens.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

struct PnPanel;

namespace vimbrel::panel {

// A strip of the panel's own in the title band. A click on it or its buttons leaves the
// keyboard focus where it was (Qt would give it to the canvas, and no control would have it).
class Strip : public QWidget {
 public:
  Strip(PnPanel* panel, QWidget* canvas);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  // Puts the strip at area (panel pixels) with its state word over the first
  // wordWidth pixels and its button over the rest, and the button in the Tab
  // walk after the controls, so that the walk still opens on the step grid.
  void placeWordAndButton(const QRect& area, int wordWidth, QWidget* word, QWidget* button);
  PnPanel* panel_;

 private:
  QPointer<QWidget> before_;  // what had the focus before the strip took it
};

// A button of a strip (Play, Stop, Link, ...): a plain push button to screen readers, whose
// one action, "Press", is a click, as Enter is when it has the keyboard focus. It is lit
// while the state it stands for holds (setLit, never a click). Tab reaches it; a click
// leaves the keyboard with the control that has it. Subclasses paint its face.
class StripButton : public QPushButton {
 public:
  StripButton(PnPanel* panel, QWidget* parent);
  void setLit(bool lit);
  bool lit() const { return lit_; }
  PnPanel* panel() const { return panel_; }

 protected:
  // The plate of a button w x h panel pixels, lit or hovered or held down, with the focus
  // ring while the keyboard is on it; p is scaled to panel pixels.
  void paintPlate(QPainter& p, int w, int h) const;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

  PnPanel* panel_;

 private:
  bool lit_ = false;
  bool hovered_ = false;
};

// A strip's word for its state ("PLAYING", "3 PEERS"), painted right-aligned in its box
// (in the accent colour while lit, smaller when it would not fit) and known to screen
// readers as a status object of that name, with a longer description. A change of either
// reaches them as a change of the object's name or description.
class StatusWord : public QWidget {
 public:
  StatusWord(PnPanel* panel, const char* objectName, QWidget* parent);
  void setWord(const QString& word, const QString& description, bool lit);
  QString word() const { return word_; }
  // A word too long for its box even at the smallest size is shortened in the middle (a
  // file's name) instead of being drawn past the box's left edge.
  void setElided(bool elided) { elided_ = elided; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PnPanel* panel_;
  QString word_;
  bool lit_ = false;
  bool elided_ = false;
};

// Tells screen readers of a change that no focused control shows (the transport started by
// a key or a peer, a peer joining): a notification object that is shown with the words for
// a moment, and takes no room or input. Orca speaks a notification as it is shown.
class Announcer : public QWidget {
 public:
  explicit Announcer(QWidget* parent);
  void announce(const QString& words);
  // The words last announced (kept after the notification has gone).
  QString last() const { return last_; }

 private:
  QLabel* text_;
  QString last_;
  QTimer hideTimer_;
};

// The width in panel pixels that word takes as a StatusWord paints it at size 1.
qreal statusWordWidth(const QString& word);

}  // namespace vimbrel::panel
