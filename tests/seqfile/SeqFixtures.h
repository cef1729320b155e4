// Small .seq texts shared by the sequence-file tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

// The file that the default state is written as, with LF line ends: lf() and
// crlf() give it with either kind.
inline const char kDefaultFileLf[] =
    "// Sequence\n"
    "sequence0 = 10001000100010001000100010001001\n"
    "sequence1 = 00000000000000000000000000000000\n"
    "sequence2 = 00000000000000000000000000000000\n"
    "sequence3 = 00000000000000000000000000000000\n"
    "blend = 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 \n"
    "\n"
    "// Master\n"
    "enable = 1111\n"
    "volume = 1.000000 \n"
    "bpm = 125.000000 \n"
    "gain = 0.500000 0.500000 0.500000 0.500000 \n"
    "\n"
    "// BassDrum\n"
    "ampDecay = 0.031250 \n"
    "oscBlend = 0.000000 \n"
    "freqDecay = 0.031250 \n"
    "pitch = 0.000000 0.000000 \n"
    "cutoff = 1.000000 1.000000 \n"
    "resonance = 0.000000 \n"
    "\n"
    "// SnareDrum\n"
    "ampDecay = 0.000000 \n"
    "oscBlend = 0.000000 \n"
    "freqDecay = 0.000000 \n"
    "pitch = 0.000000 0.000000 \n"
    "cutoff = 0.000000 0.000000 \n"
    "resonance = 0.000000 \n"
    "\n"
    "// Delay\n"
    "delay = 0.000000 \n"
    "feedback = 0.000000 \n";

inline std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string defaultFileCrlf() { return crlf(kDefaultFileLf); }

// `text` with the first `from` replaced by `to`; an absent `from` is a fault in the test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "fixture has no \"" << from << "\"";
    return text;
  }
  return text.replace(at, from.size(), to);
}
