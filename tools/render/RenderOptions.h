// The render tool's command line: what to render, for how long, and where to write it.
#pragma once

#include <cstdint>
#include <string>

constexpr int kExitUsage = 2;  // bad arguments, or a file that cannot be read or written
constexpr double kBlocksPerSecond = 20.0;
constexpr double kMaxSeconds = 24.0 * 3600.0;  // a day: beyond that a typo is likelier than a wish

struct RenderOptions {
  std::uint64_t blocks = 200;  // the length when no --loops is given
  std::uint64_t loops = 0;     // cycles of the pattern as a seamless loop; 0 for a plain render
  std::string output;
  std::string midi;    // where to write the pattern's notes, if anywhere
  std::string input;   // the .seq file to load, if any
  std::string resave;  // where to save the loaded state, if anywhere
  std::string stems;   // the folder for one file per enabled voice, if any
  std::string midiIn;  // a MIDI file whose notes strike the voices, if any
  std::string midiMap;  // a MIDI map the file's messages drive values by, if any
  bool fromTop = false;  // step 1 begins with its strokes at the first sample
};

// Prints "vimbrel-render: message" and the hint to --help on stderr; returns kExitUsage.
int usageError(const std::string& message);

// Fills *options from the command line. Returns -1 to go on, otherwise the
// exit status (0 after --help or --version).
int parseOptions(int argc, char** argv, RenderOptions* options);
