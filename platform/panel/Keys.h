// Keys on the panel: what the key handler is told, and the keys it alone receives.
#pragma once

#include <QKeyEvent>
#include <QObject>

#include <cstdint>

struct PnPanel;

namespace vimbrel::panel {

// Application-wide filter: space and back-quote go to the key handler whatever has focus;
// a mouse press outside a spinner that is being typed into ends the typing.
class KeyFilter : public QObject {
 public:
  explicit KeyFilter(PnPanel* panel) : panel_(panel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PnPanel* panel_;
};

// The character a key event reports to the key handler (see Panel.h).
int keyCharacter(const QKeyEvent* event);
std::uint32_t keyModifiers(Qt::KeyboardModifiers modifiers);

}  // namespace vimbrel::panel
