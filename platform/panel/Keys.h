// Keys on the panel: what the key handler is told, and the keys it alone receives.
#pragma once

#include <QKeyEvent>
#include <QObject>

#include <cstdint>

struct PnPanel;

namespace vimbrel::panel {

// Application-wide filter: every key press in the window goes to the key handler first,
// then to the control with the focus and on to the window (Tab, Control+Z, Control+Q);
// space and back-quote go to the key handler alone, whatever has focus. A mouse press
// outside a spinner that is being typed into ends the typing.
class KeyFilter : public QObject {
 public:
  explicit KeyFilter(PnPanel* panel) : panel_(panel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PnPanel* panel_;
  bool delivering_ = false;  // passing a key on after the handler has seen it
};

// The character a key event reports to the key handler (see Panel.h).
int keyCharacter(const QKeyEvent* event);
std::uint32_t keyModifiers(Qt::KeyboardModifiers modifiers);

}  // namespace vimbrel::panel
