// What the panel does for the people using it: screen readers that set values and act, the
// question before the window closes, keys that press buttons, the read-out after an undo, and
// widgets of the panel's own joining the Tab walk.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QPushButton>
#include <QtTest>

#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/panel/PanelFixture.h"

using namespace vimbrel::panel;
using namespace panel_fixture;

namespace {

int closeAnswer = 1;
int closeAsked = 0;
int askBeforeClosing(void*) {
  ++closeAsked;
  return closeAnswer;
}

void quoteValue(void* user, float value, char* text, unsigned capacity) {
  std::snprintf(text, capacity, "%s %.2f", static_cast<const char*>(user), double(value));
}

}  // namespace

class PanelAssistTest : public QObject, PanelUnderTest {
  Q_OBJECT

  QAccessibleInterface* accessible(const char* name) {
    return QAccessible::queryAccessibleInterface(c(name));
  }

 private slots:
  void init() {
    QVERIFY(open());
    closeAnswer = 1;
    closeAsked = 0;
  }
  void cleanup() { close(); }

  // A value set by a screen reader is written as a user's edit: kept in range and on the
  // control's steps, and undone one set at a time (announced: screen_reader_e2e.sh).
  void screenReadersSetValuesAsTheUsersOwnEdits() {
    const struct {
      const char* name;
      double minimum, maximum, step;
      double set;      // what the screen reader asks for
      float expected;  // what the variable then holds
    } cases[] = {
        {"knob", 0, 1, 0.02, 0.125, 0.125f}, {"fader", 0, 1, 0.02, 1.5, 1.0f},
        {"knob2", 0, 1, 0.02, -3, 0.0f},     {"bpm", 1, 300, 1, 97.4, 97.0f},
        {"bpm", 1, 300, 1, 1000, 300.0f},
    };
    const float* variable[] = {&bound.knob, &bound.fader, &bound.knob2, &bound.bpm, &bound.bpm};
    std::vector<float> before;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const auto& k = cases[i];
      QAccessibleValueInterface* value = accessible(k.name)->valueInterface();
      QVERIFY2(value, k.name);
      QCOMPARE(value->minimumValue().toDouble(), k.minimum);
      QCOMPARE(value->maximumValue().toDouble(), k.maximum);
      QCOMPARE(value->minimumStepSize().toDouble(), k.step);
      before.push_back(*variable[i]);
      value->setCurrentValue(k.set);
      QCOMPARE(*variable[i], k.expected);
      QCOMPARE(value->currentValue().toDouble(), double(k.expected));
    }
    // One undo for each set, newest first, back to the start values bit for bit.
    for (std::size_t i = std::size(cases); i-- > 0;) {
      undo(panel);
      QCOMPARE(bits(*variable[i]), bits(before[i]));
    }
    QCOMPARE(bound.bpm, 120.0f);
    // In layout editing the controls take no value.
    PnEditLayout(panel, 1);
    accessible("knob")->valueInterface()->setCurrentValue(0.9);
    QCOMPARE(bound.knob, 0.5f);
    QVERIFY(accessible("check")->actionInterface()->actionNames().indexOf(
                QAccessibleActionInterface::toggleAction()) < 0);
    PnEditLayout(panel, 0);
    QVERIFY(!accessible("check")->valueInterface());
    QVERIFY(!accessible("button")->valueInterface());
  }

  void checkButtonsToggleAndButtonsPress() {
    QAccessibleActionInterface* toggle = accessible("check")->actionInterface();
    QVERIFY(toggle->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    toggle->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(bound.check, 1);
    QVERIFY(accessible("check")->state().checked);
    toggle->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(bound.check, 0);
    undo(panel);
    QCOMPARE(bound.check, 1);
    undo(panel);
    QCOMPARE(bound.check, 0);
    QCOMPARE(bound.check2, 0);

    QAccessibleActionInterface* pressing = accessible("button")->actionInterface();
    QVERIFY(pressing->actionNames().contains(QAccessibleActionInterface::pressAction()));
    pressing->doAction(QAccessibleActionInterface::pressAction());
    // Pressed from the event loop, after the screen reader's request has been answered.
    QCOMPARE(bound.presses, 0);
    QTRY_COMPARE(bound.presses, 1);
  }

  // The close handler is asked for every close by the user, and a 0 keeps the window open;
  // a termination signal closes it without asking (PanelDesktopTest).
  void theCloseHandlerDecidesWhetherTheWindowCloses() {
    PnSetCloseHandler(panel, askBeforeClosing, nullptr);
    closeAnswer = 0;
    panel->window->close();
    QCOMPARE(closeAsked, 1);
    QCOMPARE(PnAdvanceAll(0), 1);
    QVERIFY(panel->window->isVisible());
    press(panel, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(closeAsked, 2);
    QCOMPARE(PnAdvanceAll(0), 1);
    closeAnswer = 1;
    press(panel, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(closeAsked, 3);
    QCOMPARE(PnAdvanceAll(0), 0);
  }

  // A button's key presses it wherever the focus is, unless the focused control takes the key.
  void aButtonsKeyPressesIt() {
    PnSetButtonKey(panel, "button", 'o', kPnControl);
    PnSetButtonKey(panel, "knob", 'k', kPnControl);  // not a button: nothing
    const struct {
      const char* focused;  // null: nothing
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      int presses;
    } cases[] = {
        {nullptr, Qt::Key_O, Qt::ControlModifier, 1},
        {"knob", Qt::Key_O, Qt::ControlModifier, 1},
        {"bpm", Qt::Key_O, Qt::ControlModifier, 1},
        {"check", Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {nullptr, Qt::Key_O, Qt::NoModifier, 0},
        {nullptr, Qt::Key_K, Qt::ControlModifier, 0},
    };
    for (const auto& k : cases) {
      if (k.focused) c(k.focused)->setFocus(Qt::TabFocusReason);
      const int before = bound.presses;
      press(panel, k.key, k.modifiers);
      QCOMPARE(bound.presses - before, k.presses);
    }
    // Screen readers are told the key with the button's press.
    QCOMPARE(QAccessible::queryAccessibleInterface(c("button"))
                 ->actionInterface()
                 ->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             (QStringList{"Return", "Ctrl+O"}));
    QCOMPARE(bound.bpm, 120.0f);                      // the tempo field took nothing from Control+O
    QCOMPARE(bound.keys.back().character, int('k'));  // the key handler still sees them all
  }

  // After an undo the read-out beside the knob shows the value brought back, in its words.
  void anUndoShowsTheValueRestored() {
    PnSetValueWords(panel, "knob", quoteValue, const_cast<char*>("at"));
    PnSetValueFormat(panel, "fader", 2.0f, 1, 1, "dB");
    auto* bubble = panel->bubble;
    c("knob")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_Up);
    QCOMPARE(bubble->text(), QStringLiteral("at 0.52"));
    bubble->hide();
    undo(panel);
    QVERIFY(bubble->isVisible());
    QCOMPARE(bubble->text(), QStringLiteral("at 0.50"));
    c("fader")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_PageDown);
    bubble->hide();
    undo(panel);
    QVERIFY(bubble->isVisible());
    QCOMPARE(bubble->text(), QStringLiteral("0.0 dB"));
    // A check button has no read-out.
    QTest::mouseClick(c("check"), Qt::LeftButton, {}, QPoint(12, 6));
    bubble->hide();
    undo(panel);
    QVERIFY(!bubble->isVisible());
  }

  // A widget of the panel's own, joined as a section, takes its place in the reading order.
  void aJoinedSectionTakesItsPlaceInTheWalk() {
    auto* strip = new QPushButton(QStringLiteral("Play"), panel->canvas);
    strip->setObjectName(QStringLiteral("play"));
    strip->setFocusPolicy(Qt::StrongFocus);
    strip->show();
    // Below everything: walked last.
    panel->focusWalk.joinSection(QRect(4, 220, 60, 20), {strip});
    QStringList seen;
    for (int i = 0; i < 9; ++i) {
      press(panel, Qt::Key_Tab);
      seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, (QStringList{"knob", "knob2", "fader", "check", "check2", "bpm", "button",
                                "play", "knob"}));
    press(panel, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("play"));
    // Joined to come after the controls, wherever it lies (here above them all); joined
    // again as it moves, it stays one section.
    panel->focusWalk.joinSection(QRect(4, 0, 60, 20), {strip}, true);
    panel->focusWalk.joinSection(QRect(4, 2, 60, 20), {strip}, true);
    c("knob")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("play"));
    press(panel, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("knob"));
    panel->focusWalk.leaveSection(strip);
    press(panel, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("button"));
  }
};

QTEST_MAIN(PanelAssistTest)
#include "PanelAssistTest.moc"
