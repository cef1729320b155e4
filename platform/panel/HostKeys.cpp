// The host's keys handed on from an embedded panel to the host's window.
#include "platform/panel/HostKeys.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

#include "platform/panel/PanelRecord.h"

namespace vimbrel::panel {

// Picks out the key events meant for the host and passes them to its window through X11. isHostKey
// only judges an event; sendKeyToHost does not repeat that test, but climbs to the host's
// top-level window with topLevelOf and sends it a key event filled in by hand.
bool isHostKey(const QKeyEvent* event) {
  const Qt::KeyboardModifiers held =
      event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
  // Shift alone does not make a host key, since it belongs to ordinary typing.
  if (!(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
  const int key = event->key();
  if (key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_Shift)
    return false;
  // The exact match on held means that Ctrl+Alt+Z still goes to the host.
  const bool undo = key == Qt::Key_Z && held == Qt::ControlModifier;
  const bool redo = (key == Qt::Key_Z && held == (Qt::ControlModifier | Qt::ShiftModifier)) ||
                    (key == Qt::Key_Y && held == Qt::ControlModifier);
  return !undo && !redo;
}

namespace {

// The host's top-level window: the ancestor of the window the panel lives
// in that is a child of the root; its root in *root.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t* root) {
  for (int depth = 0; depth < 64; ++depth) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    // A failed query ends the climb at the window reached so far, and *root keeps its earlier
    // value.
    if (tree == nullptr) break;
    *root = tree->root;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == XCB_NONE || parent == *root) break;
    window = parent;
  }
  return window;
}

}  // namespace

void sendKeyToHost(const PnPanel* panel, const QKeyEvent* event, bool press) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // Without an X11 connection or a host window the key is dropped silently.
  if (x11 == nullptr || panel->hostWindow == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  xcb_window_t root = XCB_NONE;
  const xcb_window_t host = topLevelOf(connection, xcb_window_t(panel->hostWindow->winId()), &root);
  xcb_key_press_event_t key{};
  key.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  key.detail = xcb_keycode_t(event->nativeScanCode());
  key.time = XCB_CURRENT_TIME;
  key.root = root;
  key.event = host;
  key.child = XCB_NONE;
  key.state = std::uint16_t(event->nativeModifiers());
  key.same_screen = 1;
  xcb_send_event(connection, 0, host, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                 reinterpret_cast<const char*>(&key));
  // xcb buffers requests, so without the flush the key could wait until later traffic.
  xcb_flush(connection);
}

}  // namespace vimbrel::panel
