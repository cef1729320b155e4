// A looping device whose played count the test sets, standing in for the audio output.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class BlockClocks;

struct FakeDeviceState {
  std::optional<std::uint64_t> playedBytes = 0;  // what playedBytes() reports; empty: cannot tell
  std::string whyNoSound;                        // handed back by openLoopingDevice
  const std::atomic<std::int16_t>* samples = nullptr;  // as given to openLoopingDevice
  std::uint32_t count = 0;
  std::optional<std::uint64_t> heardBytes;  // what heardBytes() reports
  bool wakes = false;                       // what wakes() reports
  const BlockClocks* clocks = nullptr;      // as given to followClocks
  int opens = 0;
  int closes = 0;
};

extern FakeDeviceState fakeDevice;
