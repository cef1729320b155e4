// The stand-in device when no audio output can be opened: plays nothing, keeps real time.
#pragma once

#include <memory>

#include "platform/audio/LoopingDevice.h"

// Reports 88 200 bytes per second of the steady clock since the call, so the
// sequencer, the oscilloscope and everything else run on as if sound played.
std::unique_ptr<LoopingDevice> openSilentLoopingDevice();
