// The engine and the output stage back at their start, for tests.
#include "tests/support/EngineReset.h"

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"

void resetEngine() { resetToConstruction(); }

void resetToStartupState() {
  resetToConstruction();
  applyStartupDefaults();
}

std::unique_ptr<Engine> startupEngine() {
  auto engine = std::make_unique<Engine>();
  applyStartupDefaults(*engine);
  return engine;
}
