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
void onTransport(void* user, int command) {
  seenUser = user;
  commands.push_back(command);
}
}  // namespace

class PanelTransportTest : public QObject, PanelUnderTest {
  Q_OBJECT

  QAbstractButton* button(const char* name) {
    auto* b = panel->canvas->findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!b) qFatal("no transport button %s", name);
    return b;
  }

 private slots:
  void init() {
    QVERIFY(open());
    commands.clear();
    seenUser = nullptr;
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
    QVERIFY(button("transportPlay")->isChecked());
    QVERIFY(!button("transportStop")->isChecked());
    QCOMPARE(bound.knob, 0.5f);  // no control took the keys
  }

  void screenReadersSeeNamedButtonsWithTheirState() {
    const struct {
      const char* object;
      const char* name;
      int command;
    } buttons[] = {{"transportPlay", "Play", kPnPlay},
                   {"transportStop", "Stop", kPnStop},
                   {"transportFromTop", "Play from the top", kPnPlayFromTop}};
    for (int playing : {1, 0}) {
      PnShowTransport(panel, playing);
      for (const auto& b : buttons) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button(b.object));
        QVERIFY(a);
        // Play and Stop stay lit while their state holds, as the panel's lit
        // step buttons do, and are told the same way: check boxes.
        QCOMPARE(a->role(),
                 b.command == kPnPlayFromTop ? QAccessible::Button : QAccessible::CheckBox);
        QCOMPARE(a->text(QAccessible::Name), QString::fromUtf8(b.name));
        const bool lit = (b.command == kPnPlay && playing) || (b.command == kPnStop && !playing);
        QCOMPARE(bool(a->state().checked), lit);
        commands.clear();
        QAccessibleActionInterface* action = a->actionInterface();
        QVERIFY(action);
        // Qt presses a button for a screen reader as an animated click, a moment later.
        action->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(commands == std::vector<int>{b.command});
      }
    }
  }

  void theStripIsNoControl() {
    // Not in the placements, not in the Tab order, and the panel keeps its size.
    PnPlacement placements[32];
    QCOMPARE(PnEditGetPlacement(panel, 32, placements), 10u);
    const QSize extent = panel->extent;
    for (int i = 0; i < 9; ++i) {
      press(panel, Qt::Key_Tab);
      QVERIFY(!qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    }
    QTest::mouseClick(button("transportStop"), Qt::LeftButton);
    QVERIFY(!qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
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
