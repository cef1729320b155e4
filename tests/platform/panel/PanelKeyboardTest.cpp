// The panel from the keyboard: Tab order, the focus ring, keys on focused controls, the
// handler seeing every key first, and the words and read-outs of the controls.
#include <QAccessible>
#include <QtTest>

#include <string>

#include "tests/platform/panel/PanelFixture.h"

using namespace vimbrel::panel;
using namespace panel_fixture;

class PanelKeyboardTest : public QObject, PanelUnderTest {
  Q_OBJECT

  QString focusName() const {
    const QWidget* f = QApplication::focusWidget();
    return f ? f->objectName() : QString();
  }

 private slots:
  void init() { QVERIFY(open()); }
  void cleanup() { close(); }

  void tabWalksTheControlsInTheirOrder() {
    // Sections, labels and the oscilloscope take no focus; the order is the reading order
    // (the fader, highest, is in the row the knobs start), here also the order of adding.
    const QStringList order = {QStringLiteral("knob"),   QStringLiteral("knob2"),
                               QStringLiteral("fader"),  QStringLiteral("check"),
                               QStringLiteral("check2"), QStringLiteral("bpm"),
                               QStringLiteral("button")};
    QStringList seen;
    for (int i = 0; i < order.size(); ++i) {
      press(panel, Qt::Key_Tab);
      seen << focusName();
    }
    QCOMPARE(seen, order);
    press(panel, Qt::Key_Tab);
    QCOMPARE(focusName(), order.front());  // round again
    press(panel, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusName(), order.back());
    press(panel, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusName(), QStringLiteral("bpm"));
    QVERIFY(c<Spinner>("bpm")->typing());  // Tab into the tempo: ready to type over it
    press(panel, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusName(), QStringLiteral("check2"));
    QVERIFY(!c<Spinner>("bpm")->typing());
    QCOMPARE(bound.bpm, 120.0f);  // passed through, nothing written
  }

  void theFocusIsShownWhenItCameByKeyboard() {
    const QImage unfocused = c("check")->grab().toImage();
    press(panel, Qt::Key_Tab);
    QVERIFY(c("knob")->focusVisible());
    // A click moves the focus without showing it; a key on it shows it.
    QTest::mouseClick(c("check"), Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(QApplication::focusWidget(), c("check"));
    QVERIFY(!c("check")->focusVisible());
    QVERIFY(!c("knob")->focusVisible());
    QTest::mouseClick(c("check"), Qt::LeftButton, {}, QPoint(12, 6));  // back off
    QCOMPARE(c("check")->grab().toImage(), unfocused);
    press(panel, Qt::Key_Return);
    press(panel, Qt::Key_Return);  // on and off again: only the ring differs
    QVERIFY(c("check")->focusVisible());
    QVERIFY(c("check")->grab().toImage() != unfocused);
    // Layout editing draws its outlines instead of the ring.
    PnEditLayout(panel, 1);
    const QImage editingFocused = c("check")->grab().toImage();
    c("knob2")->setFocus(Qt::TabFocusReason);
    QCOMPARE(c("check")->grab().toImage(), editingFocused);
    PnEditLayout(panel, 0);
    // ... and once it is over, the focus and its ring are back where they were.
    QCOMPARE(QApplication::focusWidget(), c("check"));
    QVERIFY(c("check")->focusVisible());
    c("check")->clearFocus();
    QCOMPARE(c("check")->grab().toImage(), unfocused);
  }

  void keysStepAFocusedKnobFaderOrTempo() {
    // Arrows step as a wheel notch (0.02, 0.002 with Shift), the page keys by a tenth.
    const struct {
      const char* name;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      double step;
    } cases[] = {
        {"knob", Qt::Key_Up, Qt::NoModifier, 0.02},
        {"knob", Qt::Key_Right, Qt::NoModifier, 0.02},
        {"knob", Qt::Key_Down, Qt::ShiftModifier, -0.002},
        {"knob", Qt::Key_PageUp, Qt::NoModifier, 0.1},
        {"fader", Qt::Key_Left, Qt::NoModifier, -0.02},
        {"fader", Qt::Key_PageDown, Qt::NoModifier, -0.1},
        {"fader", Qt::Key_Up, Qt::ShiftModifier, 0.002},
    };
    for (const auto& k : cases) {
      UnitControl* u = c<UnitControl>(k.name);
      float& value = std::string(k.name) == "knob" ? bound.knob : bound.fader;
      const float expected = float(double(value) + k.step);
      u->setFocus(Qt::TabFocusReason);
      press(panel, k.key, k.modifiers);
      QCOMPARE(value, expected);
      QCOMPARE(u->shownValue(), expected);
      QVERIFY(panel->bubble->isVisible());
    }
    QCOMPARE(bound.knob2, 0.25f);
    // The tempo steps by one, by ten with the page keys.
    c("bpm")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_Up);
    QCOMPARE(bound.bpm, 121.0f);
    press(panel, Qt::Key_PageUp);
    QCOMPARE(bound.bpm, 131.0f);
    press(panel, Qt::Key_PageDown);
    press(panel, Qt::Key_Down);
    QCOMPARE(bound.bpm, 120.0f);
    // In layout editing the arrows move the selected control and change no value.
    PnEditLayout(panel, 1);
    QTest::mouseClick(c("knob2"), Qt::LeftButton, {}, QPoint(5, 5));
    c("knob")->setFocus(Qt::TabFocusReason);
    const float before = bound.knob;
    press(panel, Qt::Key_Right);
    QCOMPARE(bound.knob, before);
    QCOMPARE(c("knob2")->geometry(), QRect(41, 56, 24, 24));
  }

  void enterTogglesAStepAndPressesAButton() {
    c("check")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_Return);
    QCOMPARE(bound.check, 1);
    press(panel, Qt::Key_Enter);
    QCOMPARE(bound.check, 0);
    QCOMPARE(bound.check2, 0);
    c("button")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_Return);
    QCOMPARE(bound.presses, 1);
  }

  void layoutEditingGivesTheFocusBack() {
    // The control that had the keyboard has it again once layout editing is over, with its
    // ring if it had one, whatever was clicked and nudged meanwhile; the arrows act on it.
    c("knob")->setFocus(Qt::TabFocusReason);
    PnEditLayout(panel, 1);
    QTest::mouseClick(c("fader"), Qt::LeftButton, {}, QPoint(4, 4));
    press(panel, Qt::Key_Right);
    PnEditLayout(panel, 0);
    QCOMPARE(QApplication::focusWidget(), c("knob"));
    QVERIFY(c("knob")->focusVisible());
    const float before = bound.knob;
    press(panel, Qt::Key_Up);
    QVERIFY(bound.knob > before);
  }

  void theHandlerSeesEveryKeyFirst() {
    c("knob")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_Up);
    QCOMPARE(bound.keys.size(), std::size_t(1));
    QCOMPARE(bound.keys[0].knobThen, 0.5f);  // before the knob moved
    QCOMPARE(bound.knob, 0.52f);
    c("check")->setFocus(Qt::TabFocusReason);
    press(panel, Qt::Key_Return);
    QCOMPARE(bound.keys.back().character, 13);
    QCOMPARE(bound.keys.back().checkThen, 0);
    press(panel, Qt::Key_Tab);
    QCOMPARE(bound.keys.back().character, 9);
    QCOMPARE(bound.keys.size(), std::size_t(3));  // each key once
  }

  void spaceAndBackQuoteStayTheHandlersWhateverHasTheFocus() {
    for (const char* name : {"knob", "fader", "check", "bpm", "button"}) {
      bound.keys.clear();
      c(name)->setFocus(Qt::TabFocusReason);
      press(panel, Qt::Key_Space);
      press(panel, Qt::Key_QuoteLeft);
      QCOMPARE(bound.keys.size(), std::size_t(2));
      QCOMPARE(bound.keys[0].character, 32);
      QCOMPARE(bound.keys[1].character, 96);
      QCOMPARE(bound.check, 0);
      QCOMPARE(bound.presses, 0);
      QCOMPARE(bound.knob, 0.5f);
      QCOMPARE(c<Spinner>("bpm")->shownText(), QStringLiteral("120"));
    }
  }

  void tabGoesOnAfterTheTempoWasEntered() {
    c("bpm")->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(c("bpm"), QStringLiteral("95"));
    press(panel, Qt::Key_Return);  // takes the number and leaves the field
    QCOMPARE(bound.bpm, 95.0f);
    press(panel, Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("button"));
  }

  void wordsAreTheTooltipAndTheAccessibleName() {
    PnDescribe(panel, "check", "Snare drum, step 12");
    PnDescribe(panel, "nonexistent", "ignored");
    PnDescribe(nullptr, "check", "ignored");
    QCOMPARE(c("check")->toolTip(), QStringLiteral("Snare drum, step 12"));
    QCOMPARE(c("check")->accessibleName(), QStringLiteral("Snare drum, step 12"));
    QVERIFY(c("knob")->toolTip().isEmpty());  // the panel makes no words of its own
  }

  void screenReadersAreToldRoleNameAndValue() {
    PnDescribe(panel, "fader", "Track 3 gain");
    PnSetValueFormat(panel, "fader", 2.0f, 1, 1, "dB");
    const struct {
      const char* name;
      QAccessible::Role role;
      const char* value;
    } cases[] = {
        {"section", QAccessible::Grouping, ""}, {"label", QAccessible::StaticText, ""},
        {"knob", QAccessible::Dial, "0.500"},   {"fader", QAccessible::Slider, "0.0 dB"},
        {"check", QAccessible::CheckBox, ""},   {"bpm", QAccessible::SpinBox, "120"},
        {"scope", QAccessible::Graphic, ""},    {"button", QAccessible::Button, ""},
    };
    for (const auto& k : cases) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c(k.name));
      QVERIFY2(a, k.name);
      QCOMPARE(a->role(), k.role);
      QCOMPARE(a->text(QAccessible::Value), QString::fromLatin1(k.value));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(c("fader"))->text(QAccessible::Name),
             QStringLiteral("Track 3 gain"));
    QAccessibleInterface* check = QAccessible::queryAccessibleInterface(c("check"));
    QVERIFY(check->state().checkable);
    QVERIFY(!check->state().checked);
    QTest::mouseClick(c("check"), Qt::LeftButton, {}, QPoint(12, 6));
    QVERIFY(check->state().checked);
  }

  void readOutsInTheirUnits() {
    const struct {
      float scale;
      int decibels;
      unsigned decimals;
      const char* unit;
      double value;
      const char* text;
    } cases[] = {
        {2, 1, 1, "dB", 0.5, "0.0 dB"},         {2, 1, 1, "dB", 1.0, "+6.0 dB"},
        {2, 1, 1, "dB", 0.0, "-inf dB"},        {1, 1, 1, "dB", 0.5, "-6.0 dB"},
        {1, 1, 1, "dB", 0.9999, "0.0 dB"},      {1, 1, 1, "dB", 1.0, "0.0 dB"},
        {1000, 0, 1, "ms", 0.3125, "312.5 ms"}, {1000, 0, 1, "ms", 0.0, "0.0 ms"},
        {1, 0, 0, "BPM", 120.0, "120 BPM"},     {1, 0, 2, "", 0.25, "0.25"},
    };
    for (const auto& k : cases) {
      ValueFormat f;
      f.set = true;
      f.scale = k.scale;
      f.decibels = k.decibels != 0;
      f.decimals = k.decimals;
      f.unit = QString::fromLatin1(k.unit);
      QCOMPARE(f.text(k.value), QString::fromLatin1(k.text));
    }
    // Through the panel: the read-out while the control changes.
    PnSetValueFormat(panel, "fader", 2.0f, 1, 1, "dB");
    wheel(c("fader"), 120);
    QCOMPARE(panel->bubble->text(), QStringLiteral("+0.3 dB"));
    wheel(c("knob"), 120);
    QCOMPARE(panel->bubble->text(), QStringLiteral("0.520"));  // as before without a format
    PnSetValueFormat(panel, "bpm", 1.0f, 0, 0, "BPM");
    wheel(c("bpm"), 120);
    QCOMPARE(panel->bubble->text(), QStringLiteral("121 BPM"));
  }
};

QTEST_MAIN(PanelKeyboardTest)
#include "PanelKeyboardTest.moc"
