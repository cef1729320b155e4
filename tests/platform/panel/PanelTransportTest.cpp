// The panel's transport strip: buttons, keys, screen readers, and no part in the controls.
#include <QAbstractButton>
#include <QAccessible>
#include <QtTest>

#include <vector>

#include "tests/platform/panel/PanelFixture.h"

using namespace vimbrel::panel;
using namespace panel_fixture;

namespace {
std::vector<int> commands;  // what the transport handler was called with
void* seenUser = nullptr;
int userToken = 0;
PnHandle showing = nullptr;  // when set, the handler shows what the command leads to
void onTransport(void* user, int command) {
  seenUser = user;
  commands.push_back(command);
  if (showing) PnShowTransport(showing, command != kPnStop);
}
}  // namespace

class PanelTransportTest : public QObject, PanelUnderTest {
  Q_OBJECT

  StripButton* button(const char* name) {
    auto* b = panel->canvas->findChild<StripButton*>(QString::fromLatin1(name));
    if (!b) qFatal("no transport button %s", name);
    return b;
  }
  QAccessibleInterface* stateObject() {
    return QAccessible::queryAccessibleInterface(
        panel->canvas->findChild<QWidget*>(QStringLiteral("transportState")));
  }

 private slots:
  void init() {
    QVERIFY(open());
    commands.clear();
    seenUser = nullptr;
    showing = nullptr;
    PnAddTransport(panel, onTransport, &userToken);
    PnAdvanceAll(0);
  }
  void cleanup() { close(); }

  void buttonsAndKeysCallTheHandler() {
    const struct {
      const char* what;
      int playing;  // the state shown before
      std::function<void()> act;
      int command;
    } cases[] = {
        {"Play button", 0, [&] { QTest::mouseClick(button("transportPlay"), Qt::LeftButton); },
         kPnPlay},
        {"Stop button", 1, [&] { QTest::mouseClick(button("transportStop"), Qt::LeftButton); },
         kPnStop},
        {"from the top button", 1,
         [&] { QTest::mouseClick(button("transportFromTop"), Qt::LeftButton); }, kPnPlayFromTop},
        {"Control+P playing", 1, [&] { press(panel, Qt::Key_P, Qt::ControlModifier); }, kPnStop},
        {"Control+P stopped", 0, [&] { press(panel, Qt::Key_P, Qt::ControlModifier); }, kPnPlay},
        {"Control+Home", 0, [&] { press(panel, Qt::Key_Home, Qt::ControlModifier); },
         kPnPlayFromTop},
        {"Control+P on a focused knob", 1,
         [&] {
           c("knob")->setFocus(Qt::TabFocusReason);
           press(panel, Qt::Key_P, Qt::ControlModifier);
         },
         kPnStop},
    };
    for (const auto& t : cases) {
      PnShowTransport(panel, t.playing);
      commands.clear();
      t.act();
      QVERIFY2(commands == std::vector<int>{t.command}, t.what);
      QCOMPARE(seenUser, static_cast<void*>(&userToken));
    }
    // Neither a plain P, nor a held Control+P's repeats, nor a click (the
    // handler says what holds) changes the state shown.
    PnShowTransport(panel, 1);
    commands.clear();
    press(panel, Qt::Key_P);
    QTest::keyPress(panel->window->windowHandle(), Qt::Key_P, Qt::ControlModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier, QStringLiteral("\x10"),
                     true);
    QApplication::sendEvent(panel->window, &repeat);
    QCOMPARE(commands.size(), std::size_t(1));
    QTest::mouseClick(button("transportStop"), Qt::LeftButton);
    QVERIFY(button("transportPlay")->lit());
    QVERIFY(!button("transportStop")->lit());
    QCOMPARE(bound.knob, 0.5f);  // no control took the keys
  }

  void screenReadersPressTheButtonsAndReadTheState() {
    // Each button is a push button whose one action is a press that does what a click
    // does: the handler is called, and the state it shows is what the tree tells.
    showing = panel;
    const struct {
      const char* object;
      const char* name;
      int command;
      const char* state;  // the status object's name afterwards
    } buttons[] = {{"transportStop", "Stop", kPnStop, "STOPPED"},
                   {"transportPlay", "Play", kPnPlay, "PLAYING"},
                   {"transportStop", "Stop", kPnStop, "STOPPED"},
                   {"transportFromTop", "Play from the top", kPnPlayFromTop, "PLAYING"}};
    QAccessibleInterface* state = stateObject();
    QVERIFY(state);
    QCOMPARE(state->role(), QAccessible::StatusBar);
    QCOMPARE(state->text(QAccessible::Name), QStringLiteral("PLAYING"));
    for (const auto& b : buttons) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button(b.object));
      QVERIFY(a);
      QCOMPARE(a->role(), QAccessible::Button);
      QCOMPARE(a->text(QAccessible::Name), QString::fromUtf8(b.name));
      QVERIFY(!a->state().checkable);
      QAccessibleActionInterface* action = a->actionInterface();
      QVERIFY(action);
      QCOMPARE(action->actionNames().value(0), QAccessibleActionInterface::pressAction());
      QVERIFY(!action->actionNames().contains(QAccessibleActionInterface::toggleAction()));
      commands.clear();
      // Qt presses a button for a screen reader as an animated click, a moment later.
      action->doAction(QAccessibleActionInterface::pressAction());
      QTRY_VERIFY(commands == std::vector<int>{b.command});
      QCOMPARE(state->text(QAccessible::Name), QString::fromLatin1(b.state));
      QCOMPARE(button("transportPlay")->lit(), b.command != kPnStop);
      QCOMPARE(button("transportStop")->lit(), b.command == kPnStop);
    }
  }

  void changesAreAnnounced() {
    showing = panel;
    const struct {
      std::function<void()> act;
      const char* told;
    } cases[] = {
        {[&] { press(panel, Qt::Key_P, Qt::ControlModifier); }, "Stopped"},
        {[&] { press(panel, Qt::Key_P, Qt::ControlModifier); }, "Playing"},
        {[&] { press(panel, Qt::Key_Home, Qt::ControlModifier); }, "Playing from the top"},
        {[&] { PnShowTransport(panel, 0); }, "Stopped"},  // stopped by another program
        {[&] { press(panel, Qt::Key_Home, Qt::ControlModifier); }, "Playing from the top"},
        {[&] { PnShowTransport(panel, 1); }, ""},  // no change, no news
    };
    for (const auto& t : cases) {
      panel->announcer->announce(QString());
      t.act();
      QCOMPARE(panel->announcer->last(), QString::fromLatin1(t.told));
    }
  }

  void tabReachesTheButtonsButTheStripIsNoControl() {
    // Not in the placements, and the panel keeps its size; its buttons are stops of Tab,
    // walked after the controls (the walk still opens on them), and Enter presses them.
    PnPlacement placements[32];
    QCOMPARE(PnEditGetPlacement(panel, 32, placements), 10u);
    const QSize extent = panel->extent;
    std::vector<QString> walk;
    for (int i = 0; i < 12; ++i) {
      press(panel, Qt::Key_Tab);
      walk.push_back(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(walk, (std::vector<QString>{"knob", "knob2", "fader", "check", "check2", "bpm",
                                          "button", "transportFromTop", "transportPlay",
                                          "transportStop", "knob", "knob2"}));
    c("knob")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), button("transportStop"));
    commands.clear();
    press(panel, Qt::Key_Return);
    QCOMPARE(commands, std::vector<int>{kPnStop});
    press(panel, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), button("transportPlay"));
    // A click on a button leaves the keyboard where it was.
    c("knob")->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(button("transportStop"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), c("knob"));
    QCOMPARE(panel->extent, extent);
    // It lies in the band above the controls, inside the window, at every zoom.
    for (const QSize size : {QSize(400, 200), QSize(800, 400), QSize(390, 320)}) {
      panel->window->resize(size);
      PnAdvanceAll(0);
      const QRect strip =
          panel->canvas->findChild<QWidget*>(QStringLiteral("transportStrip"))->geometry();
      QVERIFY(panel->canvas->rect().contains(strip));
      QVERIFY(strip.bottom() < c("section")->geometry().top());
    }
  }

  void theStateIsShown() {
    QWidget* strip = panel->canvas->findChild<QWidget*>(QStringLiteral("transportStrip"));
    PnShowTransport(panel, 1);
    const QImage playing = strip->grab().toImage();
    PnShowTransport(panel, 0);
    const QImage stopped = strip->grab().toImage();
    QVERIFY(playing != stopped);
    PnShowTransport(panel, 1);
    QCOMPARE(strip->grab().toImage(), playing);
  }
};

QTEST_MAIN(PanelTransportTest)
#include "PanelTransportTest.moc"
