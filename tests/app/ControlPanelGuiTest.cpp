// The drum machine's 241 controls on the real panel (offscreen): what a screen reader and a
// keyboard user meet.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <cstring>

#include <set>
#include <string>
#include <vector>

#include "app/KeyCommands.h"
#include "engine/EngineState.h"
#include "panel/ControlPlacements.h"
#include "panel/ControlSet.h"
#include "panel/PanelHandle.h"
#include "platform/panel/PanelWidgets.h"
#include "seqfile/SequenceCommands.h"
#include "tests/support/EngineReset.h"

using namespace vimbrel::panel;

namespace {

class ControlPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    panelHandle = PnCreate("Vimbrel 2 - The Sequencer", onPanelKey, &panelHandle);
    ASSERT_NE(panelHandle, nullptr);
    addControls(panelHandle);
    PnPlaceControls(panelHandle, kControlCount, controlPlacements.data());
    PnAdvanceAll(0);
    panelHandle->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panelHandle->window));
  }
  void TearDown() override {
    PnDestroy(panelHandle);
    panelHandle = nullptr;
  }
};

TEST_F(ControlPanelTest, EveryControlIsNamedForTheEyeAndTheScreenReader) {
  ASSERT_EQ(panelHandle->controls.size(), kControlCount);
  std::set<QString> names;
  for (const Control* c : panelHandle->controls) {
    const std::string& id = c->name();
    EXPECT_FALSE(c->toolTip().isEmpty()) << id;
    EXPECT_EQ(c->accessibleName(), c->toolTip()) << id;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<Control*>(c));
    ASSERT_NE(a, nullptr) << id;
    EXPECT_EQ(a->text(QAccessible::Name), c->toolTip()) << id;
    names.insert(c->accessibleName());
  }
  EXPECT_EQ(names.size(), kControlCount) << "no two controls share their words";
}

// A control's name, or the object name of a strip's button.
std::string focusedName() {
  QWidget* widget = QApplication::focusWidget();
  if (auto* focused = dynamic_cast<Control*>(widget)) return focused->name();
  return widget ? widget->objectName().toStdString() : "(none)";
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(panelHandle->window->windowHandle(), key, modifiers);
}

TEST_F(ControlPanelTest, ScreenReadersReadValuesAsTheReadOutWordsThem) {
  // Qt's AT-SPI bridge carries a value as a bare number; the read-out's words come as the
  // description, and as the value's text for those who ask for it.
  const struct {
    const char* name;
    const char* ending;
  } cases[] = {{"masterVolume", " dB"}, {"gain2", " dB"},          {"masterBpm", " BPM"},
               {"delay", " ms"},        {"bdPitchA", "Hz at step"}, {"sdPitchB", "Hz at step"}};
  for (const auto& k : cases) {
    Control* c = panelHandle->byName.at(k.name);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
    ASSERT_NE(a, nullptr) << k.name;
    const QString words = a->text(QAccessible::Description);
    EXPECT_EQ(words, c->valueText()) << k.name;
    EXPECT_EQ(a->text(QAccessible::Value), words) << k.name;
    EXPECT_TRUE(words.contains(QString::fromLatin1(k.ending))) << k.name << " " << words.toStdString();
  }
  // Every knob, fader and the tempo field: the description is the read-out.
  for (Control* c : panelHandle->controls) {
    if (c->kind() != Kind::Knob && c->kind() != Kind::Fader && c->kind() != Kind::Spinner)
      continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
    EXPECT_EQ(a->text(QAccessible::Description), c->valueText()) << c->name();
    EXPECT_FALSE(c->valueText().isEmpty()) << c->name();
  }
}

TEST_F(ControlPanelTest, TheReadOutCoversNoLabelAndNoCaption) {
  // Every knob, fader and the tempo field, at the window's size and at twice it.
  const QSize opening = panelHandle->window->size();
  for (const int zoom : {1, 2}) {
    panelHandle->window->resize(opening * zoom);
    PnAdvanceAll(0);
    std::vector<std::pair<std::string, QRect>> words;
    for (Control* c : panelHandle->controls) {
      if (c->kind() == Kind::Label) words.emplace_back(c->name(), c->geometry());
      if (auto* section = dynamic_cast<Section*>(c))
        words.emplace_back(c->name() + " caption", section->captionArea());
    }
    for (Control* c : panelHandle->controls) {
      if (c->kind() != Kind::Knob && c->kind() != Kind::Fader && c->kind() != Kind::Spinner)
        continue;
      ValueBubble* bubble = panelHandle->bubble;
      bubble->showFor(c, c->valueText(), 0);
      const QRect shown = bubble->geometry();
      EXPECT_TRUE(panelHandle->canvas->rect().contains(shown)) << c->name();
      EXPECT_FALSE(shown.intersects(c->geometry())) << c->name();
      for (const auto& [name, r] : words)
        EXPECT_FALSE(shown.intersects(r)) << c->name() << "'s read-out covers " << name
                                          << " at zoom " << zoom;
    }
  }
}

TEST_F(ControlPanelTest, TabWalksTheSectionsInReadingOrder) {
  // One round of Tab from the opening (nothing focused) until the first stop comes again;
  // with every control a stop of its own, in the order of adding, it took 190.
  PnAddTransport(panelHandle, nullptr, nullptr);
  PnAddLink(panelHandle, nullptr, nullptr);
  std::vector<std::string> walk;
  for (int i = 0; i < 400; ++i) {
    press(Qt::Key_Tab);
    if (!walk.empty() && focusedName() == walk.front()) break;
    walk.push_back(focusedName());
  }
  const std::vector<std::string> drum = {"PitchA",  "PitchB",  "OscBlend", "Reso",
                                         "CutoffA", "CutoffB", "AmpDecay", "FreqDecay"};
  // The grid and the blend knobs are a stop each; the master section from its enables
  // (one stop, on the grid's track lines) to the tempo; then the lower row from the left;
  // last the Link and transport buttons of the band above the controls.
  std::vector<std::string> expected = {"seq0-00", "seqKnob00", "master0", "masterVolume",
                                       "masterBpm"};
  for (const char* prefix : {"bd", "sd"})
    for (const std::string& knob : drum) expected.push_back(prefix + knob);
  for (const char* name :
       {"delay", "feedback", "gain0", "gain1", "gain2", "gain3", "btnLoad", "btnSave",
        "linkButton", "transportFromTop", "transportPlay", "transportStop"})
    expected.push_back(name);
  EXPECT_EQ(walk, expected);
  EXPECT_EQ(walk.size(), 33u);
  // Shift+Tab walks it backwards, round the start.
  panelHandle->byName.at("seq0-00")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Backtab);
  EXPECT_EQ(focusedName(), "transportStop");
  panelHandle->byName.at("btnSave")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), "linkButton");
}

TEST_F(ControlPanelTest, ArrowsMoveInsideTheGridAndTheRowsOfLikeControls) {
  const struct {
    const char* from;
    Qt::Key key;
    const char* to;  // where the focus is afterwards
  } cases[] = {
      {"seq0-00", Qt::Key_Right, "seq0-01"},     {"seq0-01", Qt::Key_Down, "seq1-01"},
      {"seq3-12", Qt::Key_Up, "seq2-12"},        {"seq2-12", Qt::Key_Left, "seq2-11"},
      {"seq1-00", Qt::Key_Left, "seq1-00"},      {"seq0-05", Qt::Key_Up, "seq0-05"},
      {"seq3-05", Qt::Key_Down, "seq3-05"},      {"seq1-31", Qt::Key_Right, "seq1-31"},
      {"seq1-03", Qt::Key_End, "seq1-31"},       {"seq2-30", Qt::Key_Home, "seq2-00"},
      {"seqKnob03", Qt::Key_Right, "seqKnob04"}, {"seqKnob04", Qt::Key_Up, "seqKnob04"},
      {"master0", Qt::Key_Down, "master1"},      {"master3", Qt::Key_Down, "master3"},
      {"bdPitchA", Qt::Key_Right, "bdPitchA"},   {"gain1", Qt::Key_Right, "gain1"},
  };
  const float blendBefore = Sequence.blend[4], pitchBefore = BassDrum.pitch[0];
  for (const auto& c : cases) {
    const SequenceParams pattern = Sequence;
    const MasterParams master = Master;
    panelHandle->byName.at(c.from)->setFocus(Qt::TabFocusReason);
    press(c.key);
    EXPECT_EQ(focusedName(), c.to) << c.from << " key " << c.key;
    // A move changes nothing; a key that does not move acts on the control as before.
    const bool moved = std::string(c.from) != c.to;
    const bool stepCells = std::string(c.from).rfind("seq", 0) == 0 &&
                           std::string(c.from).find('-') != std::string::npos;
    if (moved || stepCells) {
      EXPECT_EQ(std::memcmp(&pattern, &Sequence, sizeof pattern), 0) << c.from;
      EXPECT_EQ(std::memcmp(&master, &Master, sizeof master), 0) << c.from;
    }
  }
  EXPECT_FLOAT_EQ(Sequence.blend[4], blendBefore + 0.02f) << "Up on a blend knob still turns it";
  EXPECT_FLOAT_EQ(BassDrum.pitch[0], pitchBefore + 0.02f)
      << "Right on a knob outside a row turns it";

  // Tab leaves the grid and Shift+Tab comes back to the cell that was left.
  panelHandle->byName.at("seq2-07")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), "seqKnob04") << "the blend row comes back to its last knob";
  press(Qt::Key_Backtab);
  EXPECT_EQ(focusedName(), "seq2-07");
  // Enter on the focused step toggles its cell; Control+Z takes it back; space still
  // switches layout editing.
  press(Qt::Key_Return);
  EXPECT_EQ(Sequence.steps[7][2], 1);
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Sequence.steps[7][2], 0);
  press(Qt::Key_Space);
  EXPECT_EQ(layoutEditing, 1);
  EXPECT_TRUE(panelHandle->editing);
  press(Qt::Key_Space);
  EXPECT_EQ(layoutEditing, 0);
}

// Control+O and Control+S press Load and Save, whatever has the focus: their dialogs open.
TEST_F(ControlPanelTest, ControlOAndControlSOpenTheLoadAndSaveDialogs) {
  const struct {
    const char* focused;  // null: nothing
    Qt::Key key;
    const char* title;
  } cases[] = {
      {nullptr, Qt::Key_O, "Load sequence"},
      {"seq1-04", Qt::Key_S, "Save sequence"},
      {"masterBpm", Qt::Key_O, "Load sequence"},
      {"bdReso", Qt::Key_S, "Save sequence"},
  };
  for (const auto& c : cases) {
    if (c.focused) panelHandle->byName.at(c.focused)->setFocus(Qt::TabFocusReason);
    QString title = QStringLiteral("(no dialog)");
    QTimer::singleShot(200, [&] {
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        title = dialog->windowTitle();
        dialog->close();
      }
    });
    press(c.key, Qt::ControlModifier);
    QTest::qWait(250);
    EXPECT_EQ(title.toStdString(), c.title) << (c.focused ? c.focused : "nothing focused");
  }
  EXPECT_EQ(loadPath, "") << "cancelled dialogs choose nothing";
}

}  // namespace
