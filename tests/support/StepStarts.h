// Where the engine's steps begin, found by running its clock sample by sample: the reference for a
// clock sent with the sound.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// From start-up's state, blocks blocks of the drum machine's engine, each with
// its rate refresh, and beforeBlock(b) first (a tempo, a step's own length):
// the sample, from the engine's first, at which each step begins. The first
// is start-up's step, counted from a sample before the first (-1). The
// engine is back at start-up's state afterwards, and beforeBlock(0) applied.
std::vector<std::int64_t> engineStepStarts(std::uint32_t blocks,
                                           const std::function<void(std::uint32_t)>& beforeBlock);
// The same at one tempo throughout.
std::vector<std::int64_t> engineStepStarts(float bpm, std::uint32_t blocks);
