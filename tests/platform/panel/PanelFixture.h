// A small panel for the panel tests: two knobs, a fader, two check buttons, a tempo
// field, a button, and (for the keyboard and undo tests) the keys the handler was given.
#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QtTest>

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/panel/Panel.h"
#include "platform/panel/PanelWidgets.h"

namespace panel_fixture {

struct KeySeen {
  int character;
  std::uint32_t modifiers;
  float knobThen;  // the knob's variable as the handler saw it
  int checkThen;
};

// The variables the test panel's controls are bound to, at their start values.
struct BoundValues {
  float knob = 0.5f;
  float knob2 = 0.25f;
  float fader = 0.5f;
  int check = 0;
  int check2 = 0;
  float bpm = 120.0f;
};

// The test panel's controls, bound to `values` and placed as every panel test
// expects them; the button calls onButton with user.
inline void addTestControls(PnHandle panel, BoundValues& values, PnButtonHandler onButton,
                            void* user) {
  PnAddSection(panel, "section", "Section");
  PnAddLabel(panel, "label", "Label");
  PnAddKnob(panel, "knob", &values.knob);
  PnAddKnob(panel, "knob2", &values.knob2);
  PnAddFader(panel, "fader", &values.fader);
  PnAddCheckButton(panel, "check", &values.check);
  PnAddCheckButton(panel, "check2", &values.check2);
  PnAddSpinner(panel, "bpm", &values.bpm, 1, 300, 0);
  PnAddOscilloscope(panel, "scope");
  PnAddButton(panel, "button", "Load", onButton, user);
  const PnPlacement table[] = {
      {"section", 4, 28, 300, 180}, {"label", 12, 44, 24, 10},  {"knob", 12, 56, 24, 24},
      {"knob2", 40, 56, 24, 24},    {"fader", 70, 40, 17, 101}, {"check", 100, 56, 24, 12},
      {"check2", 100, 68, 24, 12},  {"bpm", 130, 56, 32, 12},   {"scope", 170, 40, 228, 100},
      {"button", 130, 80, 52, 24},
  };
  PnPlaceControls(panel, sizeof table / sizeof table[0], table);
}

// The bound variables and what the handlers saw; reset by makePanel.
struct Bound : BoundValues {
  int presses = 0;
  std::vector<KeySeen> keys;
};
inline Bound bound;

inline void onKey(void*, int, int character, std::uint32_t modifiers) {
  bound.keys.push_back({character, modifiers, bound.knob, bound.check});
}
inline void onPress(void*) { ++bound.presses; }

inline PnHandle makePanel() {
  bound = Bound{};
  PnHandle panel = PnCreate("Keys and Undo", onKey, nullptr);
  addTestControls(panel, bound, onPress, nullptr);
  PnAdvanceAll(0);
  panel->window->activateWindow();
  return panel;
}

template <typename T>
T* control(PnHandle panel, const char* name) {
  auto* c = panel->canvas->findChild<T*>(QString::fromLatin1(name));
  if (!c) qFatal("no control %s", name);
  return c;
}

// What every test class of these files holds: the panel, opened before each test.
struct PanelUnderTest {
  PnHandle panel = nullptr;
  bool open() {
    panel = makePanel();
    return QTest::qWaitForWindowActive(panel->window);
  }
  void close() {
    PnDestroy(panel);
    panel = nullptr;
  }
  template <typename T = vimbrel::panel::Control>
  T* c(const char* name) {
    return control<T>(panel, name);
  }
};

// A key as the window system delivers it: to the widget with the focus.
inline void press(PnHandle panel, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(panel->window->windowHandle(), key, modifiers);
}

inline void undo(PnHandle panel) { press(panel, Qt::Key_Z, Qt::ControlModifier); }
inline void redo(PnHandle panel) {
  press(panel, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

inline void wheel(QWidget* w, int angle, ulong timestampMs = 0) {
  const QPointF pos = QRectF(w->rect()).center();
  QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  event.setTimestamp(timestampMs);
  QApplication::sendEvent(w, &event);
}

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace panel_fixture
