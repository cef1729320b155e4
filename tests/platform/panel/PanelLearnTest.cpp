// Binding controls to a controller's knobs: the learn menu, keys and screen readers' actions
// calling the handler for the right control, the binding's words on the control, moves from
// outside as the user's own edits, and the marker of a controller that has not caught up.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest>

#include <string>
#include <utility>
#include <vector>

#include "tests/platform/panel/PanelFixture.h"

using namespace vimbrel::panel;
using namespace panel_fixture;

namespace {
std::vector<std::pair<std::string, int>> asked;  // what the learn handler was called with
void* seenUser = nullptr;
int userToken = 0;
void onLearn(void* user, const char* name, int action) {
  seenUser = user;
  asked.emplace_back(name, action);
}
std::vector<int> commands;  // what the transport handler was called with
void onTransport(void* user, int command) {
  commands.push_back(command);
  PnShowTransport(static_cast<PnHandle>(user), command != kPnStop);
}
void onLink(void*) {}

QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QStringList menuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator())
      texts << QString(a->text()).remove('&') + (a->isEnabled() ? "" : " (off)");
  return texts;
}

void closeMenus() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}
}  // namespace

class PanelLearnTest : public QObject, PanelUnderTest {
  Q_OBJECT

  QWidget* widget(const char* name) {
    auto* w = panel->canvas->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) qFatal("no widget %s", name);
    return w;
  }
  void rightClick(QWidget* w) {
    const QPoint middle = w->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, middle, w->mapToGlobal(middle));
    QApplication::sendEvent(w, &event);
  }
  QAccessibleInterface* accessible(const char* name) {
    return QAccessible::queryAccessibleInterface(widget(name));
  }

 private slots:
  void init() {
    QVERIFY(open());
    asked.clear();
    seenUser = nullptr;
    commands.clear();
    PnAddTransport(panel, onTransport, panel);
    PnAddLink(panel, onLink, nullptr);
    PnSetLearnHandler(panel, onLearn, &userToken);
    PnAdvanceAll(0);
  }
  void cleanup() {
    closeMenus();
    close();
  }

  // Each control with a value, and each strip button, opens the menu; each of its items calls
  // the handler with that control's name, after the menu has closed. Forget only while bound.
  void theMenuAsksForItsOwnControl() {
    const char* names[] = {"knob",          "fader",         "check",
                           "bpm",           "transportPlay", "transportStop",
                           "transportFromTop", "linkButton"};
    const int actions[] = {kPnLearnMidi, kPnForgetMidi, kPnSaveMidiMap, kPnLoadMidiMap};
    for (const char* name : names) {
      PnSetControlNote(panel, name, "MIDI: CC 1 on channel 1", 1);
      for (int i = 0; i < 4; ++i) {
        asked.clear();
        rightClick(widget(name));
        QMenu* menu = openMenu();
        QVERIFY2(menu, name);
        QCOMPARE(menuTexts(menu), (QStringList{"Learn MIDI", "Forget MIDI", "Save MIDI map\u2026",
                                               "Load MIDI map\u2026"}));
        QList<QAction*> items;
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) items << a;
        items[i]->trigger();
        menu->close();
        QVERIFY(asked.empty());  // not inside the menu's own handling
        QTRY_COMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0].first, std::string(name));
        QCOMPARE(asked[0].second, actions[i]);
        QCOMPARE(seenUser, static_cast<void*>(&userToken));
      }
      PnSetControlNote(panel, name, "", 0);
      rightClick(widget(name));
      QVERIFY(openMenu());
      QVERIFY(menuTexts(openMenu()).contains("Forget MIDI (off)"));
      closeMenus();
    }
    // Nothing to bind, in layout editing, or without a handler: no menu.
    for (const char* name : {"label", "scope", "button", "section"}) {
      rightClick(widget(name));
      QVERIFY2(!openMenu(), name);
    }
    PnEditLayout(panel, 1);
    rightClick(widget("knob"));
    QVERIFY(!openMenu());
    PnEditLayout(panel, 0);
    PnSetLearnHandler(panel, nullptr, nullptr);
    rightClick(widget("knob"));
    QVERIFY(!openMenu());
  }

  // Control+K learns the focused control, Control+Shift+K forgets it while bound, the Menu key
  // and Shift+F10 open its menu; the value does not move, and other keys stay as they were.
  void theLearnKeysActOnTheFocusedControl() {
    const struct {
      const char* focused;  // null: nothing
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      bool bound;
      int action;  // 0: none
      bool menu;
    } cases[] = {
        {"knob", Qt::Key_K, Qt::ControlModifier, false, kPnLearnMidi, false},
        {"knob", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, false, 0, false},
        {"knob", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, true, kPnForgetMidi, false},
        {"check", Qt::Key_K, Qt::ControlModifier, false, kPnLearnMidi, false},
        {"bpm", Qt::Key_K, Qt::ControlModifier, false, kPnLearnMidi, false},
        {"transportStop", Qt::Key_K, Qt::ControlModifier, false, kPnLearnMidi, false},
        {"button", Qt::Key_K, Qt::ControlModifier, false, 0, false},
        {nullptr, Qt::Key_K, Qt::ControlModifier, false, 0, false},
        {"knob", Qt::Key_K, Qt::NoModifier, false, 0, false},
        {"fader", Qt::Key_Menu, Qt::NoModifier, false, 0, true},
        {"linkButton", Qt::Key_F10, Qt::ShiftModifier, false, 0, true},
        {"fader", Qt::Key_F10, Qt::NoModifier, false, 0, false},
    };
    for (const auto& k : cases) {
      const QByteArray what = QByteArray(k.focused ? k.focused : "nothing") + " " +
                              QKeySequence(k.key | k.modifiers).toString().toLatin1();
      panel->canvas->setFocus();
      if (k.focused) widget(k.focused)->setFocus(Qt::TabFocusReason);
      if (k.focused) PnSetControlNote(panel, k.focused, k.bound ? "MIDI: CC 7" : "", k.bound);
      asked.clear();
      press(panel, k.key, k.modifiers);
      QCoreApplication::processEvents();
      QCOMPARE(openMenu() != nullptr, k.menu);
      if (k.action) {
        QVERIFY2(asked.size() == 1, what.constData());
        QCOMPARE(asked[0], std::make_pair(std::string(k.focused), k.action));
      } else {
        QVERIFY2(asked.empty(), what.constData());
      }
      closeMenus();
    }
    QCOMPARE(bound.knob, 0.5f);
    QCOMPARE(bound.fader, 0.5f);
    QCOMPARE(bound.check, 0);
    QCOMPARE(bound.bpm, 120.0f);
  }

  // Screen readers find "Learn MIDI" beside a control's own actions, and "Forget MIDI" while
  // it is bound; pressing either asks the handler for that control.
  void screenReadersLearnAndForget() {
    for (const char* name : {"knob", "fader", "check", "bpm"}) {
      QAccessibleActionInterface* actions = accessible(name)->actionInterface();
      QVERIFY2(actions, name);
      QVERIFY(actions->actionNames().contains("Learn MIDI"));
      QVERIFY(!actions->actionNames().contains("Forget MIDI"));
      asked.clear();
      actions->doAction("Learn MIDI");
      QTRY_COMPARE(asked.size(), std::size_t(1));
      QCOMPARE(asked[0], std::make_pair(std::string(name), kPnLearnMidi));
      PnSetControlNote(panel, name, "MIDI: CC 74 on channel 1", 1);
      QVERIFY(actions->actionNames().contains("Forget MIDI"));
      actions->doAction("Forget MIDI");
      QTRY_COMPARE(asked.size(), std::size_t(2));
      QCOMPARE(asked[1], std::make_pair(std::string(name), kPnForgetMidi));
    }
    // The strip's buttons keep their press first, and learn beside it.
    for (const char* name : {"transportPlay", "linkButton"}) {
      QAccessibleActionInterface* actions = accessible(name)->actionInterface();
      QCOMPARE(actions->actionNames(),
               (QStringList{QAccessibleActionInterface::pressAction(), "Learn MIDI"}));
      asked.clear();
      actions->doAction("Learn MIDI");
      QTRY_COMPARE(asked.size(), std::size_t(1));
      QCOMPARE(asked[0], std::make_pair(std::string(name), kPnLearnMidi));
      PnSetControlNote(panel, name, "MIDI: note 60 on channel 1", 1);
      QVERIFY(actions->actionNames().contains("Forget MIDI"));
    }
    // The check button keeps its toggle first, as screen readers' default action.
    QCOMPARE(accessible("check")->actionInterface()->actionNames().value(0),
             QAccessibleActionInterface::toggleAction());
    QAccessibleActionInterface* label = accessible("label")->actionInterface();
    QVERIFY(!label || !label->actionNames().contains("Learn MIDI"));
    PnSetLearnHandler(panel, nullptr, nullptr);
    QVERIFY(!accessible("knob")->actionInterface()->actionNames().contains("Learn MIDI"));
  }

  // The binding's words: under the tooltip, after the value in the description, and gone
  // again when the note is taken away; on a strip's button too, kept across its own changes.
  void theNoteShowsOnTheControl() {
    PnDescribe(panel, "knob", "Cutoff");
    PnDescribe(panel, "check", "Step 1");
    PnSetValueFormat(panel, "knob", 2.0f, 1, 1, "dB");
    PnSetControlNote(panel, "knob", "MIDI: CC 74 on channel 1", 1);
    PnSetControlNote(panel, "check", "Learning MIDI\u2026", 0);
    PnSetControlNote(panel, "linkButton", "MIDI: note C3 on channel 10", 1);
    QCOMPARE(widget("knob")->toolTip(), QString("Cutoff\nMIDI: CC 74 on channel 1"));
    QCOMPARE(accessible("knob")->text(QAccessible::Description),
             QString("0.0 dB, MIDI: CC 74 on channel 1"));
    QCOMPARE(accessible("knob")->text(QAccessible::Name), QString("Cutoff"));
    QCOMPARE(widget("check")->toolTip(), QString("Step 1\nLearning MIDI\u2026"));
    QVERIFY(accessible("check")->text(QAccessible::Description).endsWith("Learning MIDI\u2026"));
    QVERIFY(widget("linkButton")->toolTip().endsWith("\nMIDI: note C3 on channel 10"));
    PnShowLink(panel, 1, 2);  // the strip words its button again
    const QString link = accessible("linkButton")->text(QAccessible::Description);
    QVERIFY2(link.contains("on, 2 peers") && link.endsWith(", MIDI: note C3 on channel 10"),
             qPrintable(link));
    PnSetControlNote(panel, "knob", nullptr, 0);
    PnSetControlNote(panel, "linkButton", "", 0);
    QCOMPARE(widget("knob")->toolTip(), QString("Cutoff"));
    QCOMPARE(accessible("knob")->text(QAccessible::Description), QString("0.0 dB"));
    QVERIFY(!widget("linkButton")->toolTip().contains("MIDI"));
    QVERIFY(!accessible("linkButton")->text(QAccessible::Description).contains("MIDI"));
  }

  // A move from outside is written as given, shown as the user's edit (screen readers are told:
  // learn_e2e.sh), and a run of them on one
  // control is one change; a pause of a second starts the next. Undo brings back the bits.
  void movesFromOutsideAreTheUsersEdits() {
    bound.knob = std::bit_cast<float>(0x3f000001u);  // a value no control would write
    bound.bpm = 120.3f;
    PnUpdate(panel);
    const std::uint32_t knobBefore = bits(bound.knob), bpmBefore = bits(bound.bpm);
    for (float v : {0.1f, 0.123456f, 0.7f}) QVERIFY(PnMoveFromOutside(panel, "knob", v));
    QCOMPARE(bits(bound.knob), bits(0.7f));
    QCOMPARE(panel->bubble->text(), QString("0.700"));
    QCOMPARE(accessible("knob")->valueInterface()->currentValue().toDouble(), double(0.7f));
    QVERIFY(PnMoveFromOutside(panel, "bpm", 97.3f));  // not on the field's whole steps
    QCOMPARE(bits(bound.bpm), bits(97.3f));
    QVERIFY(PnMoveFromOutside(panel, "bpm", 1000.0f));
    QCOMPARE(bound.bpm, 300.0f);
    QVERIFY(PnMoveFromOutside(panel, "check", 1.0f));
    QCOMPARE(bound.check, 1);
    QVERIFY(!PnMoveFromOutside(panel, "label", 1.0f));
    QVERIFY(!PnMoveFromOutside(panel, "nothing", 1.0f));
    QCOMPARE(panel->history.undoCount(), std::size_t(4));  // the load, knob, tempo, check
    undo(panel);
    QCOMPARE(bound.check, 0);
    undo(panel);
    QCOMPARE(bits(bound.bpm), bpmBefore);
    undo(panel);
    QCOMPARE(bits(bound.knob), knobBefore);
    redo(panel);
    QCOMPARE(bits(bound.knob), bits(0.7f));
    // The variable may hold the move before the panel is told (the engine took it first).
    bound.knob2 = 0.75f;
    QVERIFY(PnMoveFromOutside(panel, "knob2", 0.75f));
    QCOMPARE(static_cast<UnitControl*>(widget("knob2"))->shownValue(), 0.75f);
    undo(panel);
    QCOMPARE(bound.knob2, 0.25f);
    // A second's pause on one control: two changes.
    PnMoveFromOutside(panel, "fader", 0.2f);
    QTest::qWait(1100);
    PnMoveFromOutside(panel, "fader", 0.9f);
    undo(panel);
    QCOMPARE(bound.fader, 0.2f);
    undo(panel);
    QCOMPARE(bound.fader, 0.5f);
  }

  // A controller's pad presses the strip's buttons as a click does, with the same news.
  void aPadPressesTheStripsButtons() {
    const struct {
      int command;
      const char* told;
    } cases[] = {{kPnStop, "Stopped"},
                 {kPnPlay, "Playing"},
                 {kPnPlayFromTop, "Playing from the top"},
                 {0, ""}};
    for (const auto& t : cases) {
      panel->announcer->announce(QString());
      commands.clear();
      PnPressTransport(panel, t.command);
      QCOMPARE(commands, t.command ? std::vector<int>{t.command} : std::vector<int>{});
      QCOMPARE(panel->announcer->last(), QString::fromLatin1(t.told));
    }
  }

  // The marker of a controller that has not caught the value: drawn, and gone when it is
  // taken away, when a move comes, and after the controller has been left alone.
  void thePickupMarkerComesAndGoes() {
    for (const char* name : {"knob", "fader", "bpm"}) {
      QWidget* w = widget(name);
      const QImage plain = w->grab().toImage();
      PnShowPickup(panel, name, 1, std::string(name) == "bpm" ? 280.0f : 0.9f);
      QVERIFY2(w->grab().toImage() != plain, name);
      PnShowPickup(panel, name, 0, 0.0f);
      QCOMPARE(w->grab().toImage(), plain);
      PnShowPickup(panel, name, 1, std::string(name) == "bpm" ? 280.0f : 0.9f);
      PnMoveFromOutside(panel, name, std::string(name) == "bpm" ? 120.0f : 0.5f);
      QCOMPARE(w->grab().toImage(), plain);
    }
    const QImage plain = widget("knob")->grab().toImage();
    const QString described = accessible("knob")->text(QAccessible::Description);
    PnShowPickup(panel, "knob", 1, 0.1f);
    QVERIFY(widget("knob")->grab().toImage() != plain);
    QVERIFY(accessible("knob")->text(QAccessible::Description) != described);
    QTRY_COMPARE_WITH_TIMEOUT(widget("knob")->grab().toImage(), plain, 4000);
    QCOMPARE(accessible("knob")->text(QAccessible::Description), described);
  }

  // Screen readers are told where a controller that has not caught the value stands, in
  // the value's words, and which way it must go; no more once it has caught it.
  void thePickupIsToldToScreenReaders() {
    PnSetValueFormat(panel, "knob", 2.0f, 1, 1, "dB");
    PnSetControlNote(panel, "knob", "MIDI: CC 74 on channel 1", 1);
    bound.knob = 0.5f;
    bound.bpm = 120.0f;
    PnUpdate(panel);
    const struct {
      const char* name;
      float at;
      const char* told;
    } cases[] = {
        {"knob", 0.25f, "0.0 dB, MIDI: CC 74 on channel 1, controller at -6.0 dB, bring it up "
                        "to take over"},
        {"knob", 0.9f, "0.0 dB, MIDI: CC 74 on channel 1, controller at +5.1 dB, bring it down "
                       "to take over"},
        {"bpm", 97.0f, "120, controller at 97, bring it up to take over"},
    };
    for (const auto& t : cases) {
      PnShowPickup(panel, t.name, 1, t.at);
      QCOMPARE(accessible(t.name)->text(QAccessible::Description), QString::fromUtf8(t.told));
    }
    PnShowPickup(panel, "knob", 0, 0.0f);  // caught
    QCOMPARE(accessible("knob")->text(QAccessible::Description),
             QString("0.0 dB, MIDI: CC 74 on channel 1"));
    PnShowPickup(panel, "knob", 1, 0.25f);
    PnMoveFromOutside(panel, "knob", 0.5f);  // it moves the value: caught
    QCOMPARE(accessible("knob")->text(QAccessible::Description),
             QString("0.0 dB, MIDI: CC 74 on channel 1"));
    PnShowPickup(panel, "bpm", 0, 0.0f);
    PnSetControlNote(panel, "knob", nullptr, 0);
  }
};

QTEST_MAIN(PanelLearnTest)
#include "PanelLearnTest.moc"
