// A clean drum machine for each test: engine, scheduler, commands and fakes back at their start.
#pragma once

#include <gtest/gtest.h>

#include "app/KeyCommands.h"
#include "app/LinkSync.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "panel/PanelHandle.h"
#include "seqfile/SequenceCommands.h"
#include "tests/app/Fakes.h"
#include "tests/support/EngineReset.h"

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    closeLink();
    resetEngine();
    resetFakes();
    panelHandle = nullptr;
    layoutEditing = 0;
    loadPath.clear();
    savePath.clear();
  }
};

// As the drum machine stands once started: the panel made and the output open
// (on the fake device), with nothing recorded yet.
class RunningAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    panelHandle = PnCreate("t", onPanelKey, &panelHandle);
    openOutput();
    fake.calls.clear();
    fake.positionReads = 0;
  }
  void TearDown() override { closeOutput(); }
};
