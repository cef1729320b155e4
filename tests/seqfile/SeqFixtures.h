// Small .seq texts shared by the sequence-file tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

// The file that the default state is written as, with LF line ends: lf() and
// crlf() give it with either kind. Every row of numbers ends with a space
// before its line end, kept in the literal.
inline const char kDefaultFileLf[] = R"(// Sequence
sequence0 = 10001000100010001000100010001001
sequence1 = 00000000000000000000000000000000
sequence2 = 00000000000000000000000000000000
sequence3 = 00000000000000000000000000000000
blend = 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 

// Master
enable = 1111
volume = 1.000000 
bpm = 125.000000 
gain = 0.500000 0.500000 0.500000 0.500000 

// BassDrum
ampDecay = 0.031250 
oscBlend = 0.000000 
freqDecay = 0.031250 
pitch = 0.000000 0.000000 
cutoff = 1.000000 1.000000 
resonance = 0.000000 

// SnareDrum
ampDecay = 0.000000 
oscBlend = 0.000000 
freqDecay = 0.000000 
pitch = 0.000000 0.000000 
cutoff = 0.000000 0.000000 
resonance = 0.000000 

// Delay
delay = 0.000000 
feedback = 0.000000 
)";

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

// A table case's description as a test name: "short floats row" -> "ShortFloatsRow".
inline std::string testNameOf(const std::string& description) {
  std::string name;
  bool wordStart = true;
  for (char c : description) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      wordStart = true;
      continue;
    }
    name += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    wordStart = false;
  }
  return name;
}
