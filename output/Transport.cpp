// Play and stop: the output stage's transport, on top of the ring's pause.
#include "output/Transport.h"

#include "engine/EngineState.h"
#include "output/OutputScheduler.h"

namespace {
bool playing = true;
bool doneAlready = false;  // inside a TransportDoneAlready
}  // namespace

void stopOutput() {
  if (!playing) return;
  playing = false;
  if (!doneAlready) pauseOutput(1);
}

void playOutput() {
  if (playing) return;
  playing = true;
  if (!doneAlready) pauseOutput(0);
}

void playOutputFromTop() {
  // The blocks rendered ahead belong to the old position: silenced, never heard.
  if (!doneAlready) pauseOutput(1);
  // The next sample begins step 0, fires its triggers and takes its length as
  // the clock does when it comes round to step 0 by itself.
  beginStepAtNextSample(globalEngine, 0);
  markPatternTop(!doneAlready);
  playing = true;
  if (!doneAlready) pauseOutput(0);
}

TransportDoneAlready::TransportDoneAlready(std::uint32_t stamp) : stamp_(stamp) {
  doneAlready = true;
}

TransportDoneAlready::~TransportDoneAlready() {
  doneAlready = false;
  putLiveInLine(stamp_, playing);
}

bool outputPlaying() { return playing; }
