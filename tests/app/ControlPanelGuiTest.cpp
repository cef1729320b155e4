// The drum machine's 241 controls on the real panel (offscreen): what a screen reader and a
// keyboard user meet.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QtTest>

#include <set>
#include <string>
#include <vector>

#include "app/KeyCommands.h"
#include "engine/EngineState.h"
#include "panel/ControlPlacements.h"
#include "panel/ControlSet.h"
#include "panel/PanelHandle.h"
#include "platform/panel/PanelWidgets.h"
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

TEST_F(ControlPanelTest, TabVisitsEveryControlThatTakesInputInTheOrderOfAdding) {
  std::vector<std::string> expected;
  for (const Control* c : panelHandle->controls)
    if (c->kind() != Kind::Section && c->kind() != Kind::Label && c->kind() != Kind::Oscilloscope)
      expected.push_back(c->name());
  // 128 steps, 4 enables, 51 knobs, 4 faders, the tempo, Load and Save.
  ASSERT_EQ(expected.size(), 190u);
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QTest::keyClick(panelHandle->window->windowHandle(), Qt::Key_Tab);
    auto* focused = dynamic_cast<Control*>(QApplication::focusWidget());
    seen.push_back(focused ? focused->name() : "(none)");
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(seen.front(), "seq0-00");
  EXPECT_EQ(seen.back(), "btnSave");
  // Enter on the focused step of the grid toggles its cell of the pattern; Control+Z
  // takes it back; space still switches layout editing.
  panelHandle->byName.at("seq1-11")->setFocus(Qt::TabFocusReason);
  QTest::keyClick(panelHandle->window->windowHandle(), Qt::Key_Return);
  EXPECT_EQ(Sequence.steps[11][1], 1);
  QTest::keyClick(panelHandle->window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Sequence.steps[11][1], 0);
  QTest::keyClick(panelHandle->window->windowHandle(), Qt::Key_Space);
  EXPECT_EQ(layoutEditing, 1);
  EXPECT_TRUE(panelHandle->editing);
  QTest::keyClick(panelHandle->window->windowHandle(), Qt::Key_Space);
  EXPECT_EQ(layoutEditing, 0);
}

}  // namespace
