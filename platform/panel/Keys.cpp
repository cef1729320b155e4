// Keys on the panel: what the key handler is told, and the keys it alone receives.
#include "platform/panel/Keys.h"

#include <QApplication>
#include <QContextMenuEvent>

#include "platform/panel/Control.h"
#include "platform/panel/Learning.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/PanelWindow.h"
#include "platform/panel/Spinner.h"

namespace vimbrel::panel {

int keyCharacter(const QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Space) return ' ';
  if (key == Qt::Key_QuoteLeft) return '`';
  // With Control held the text is a control code; report the key's own character.
  if ((event->modifiers() & Qt::ControlModifier) && key >= 0x21 && key <= 0x7e) {
    int c = key;
    if (c >= 'A' && c <= 'Z' && !(event->modifiers() & Qt::ShiftModifier)) c += 'a' - 'A';
    return c;
  }
  const QString text = event->text();
  if (text.isEmpty()) return 0;
  const char16_t u = text.at(0).unicode();
  return u <= 0xff ? int(u) : 0;
}

std::uint32_t keyModifiers(Qt::KeyboardModifiers modifiers) {
  std::uint32_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kPnShift;
  if (modifiers & Qt::ControlModifier) bits |= kPnControl;
  if (modifiers & Qt::AltModifier) bits |= kPnAlt;
  if (modifiers & Qt::MetaModifier) bits |= kPnMeta;
  return bits;
}

static bool isHandlerOnlyKey(const QKeyEvent* event) {
  const int key = event->key();
  return key == Qt::Key_Space || key == Qt::Key_QuoteLeft || event->text() == QLatin1String(" ") ||
         event->text() == QLatin1String("`");
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      if (delivering_) return false;
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget || widget->window() != panel_->window) return false;
      auto* key = static_cast<QKeyEvent*>(event);
      const bool press = event->type() == QEvent::KeyPress;
      if (isHandlerOnlyKey(key)) {
        // Space and back-quote belong to the key handler alone: no control sees them.
        if (press)
          panel_->callKeyHandler(key->isAutoRepeat() ? 1 : 0, keyCharacter(key),
                                 keyModifiers(key->modifiers()));
        return true;
      }
      if (!press) return false;
      // The key handler sees the key first; then it goes where Qt would send it (this
      // filter is passed by then), and is never sent on a second time.
      panel_->callKeyHandler(key->isAutoRepeat() ? 1 : 0, keyCharacter(key),
                             keyModifiers(key->modifiers()));
      delivering_ = true;
      QCoreApplication::sendEvent(watched, event);
      delivering_ = false;
      event->accept();
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget || widget->window() != panel_->window) return false;
      // A press anywhere else ends typing into a spinner (the typed value is kept).
      auto* spinner = dynamic_cast<Spinner*>(QApplication::focusWidget());
      if (spinner && spinner->window() == panel_->window && widget != spinner)
        panel_->canvas->setFocus(Qt::MouseFocusReason);
      return false;
    }
    case QEvent::ContextMenu: {
      // A right-click on a control or strip button that can be bound: its learn menu.
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget || widget->window() != panel_->window) return false;
      auto* menu = static_cast<QContextMenuEvent*>(event);
      if (menu->reason() == QContextMenuEvent::Keyboard) return false;  // PanelWindow's
      return openLearnMenu(panel_, widget, menu->globalPos());
    }
    default:
      return false;
  }
}

}  // namespace vimbrel::panel
