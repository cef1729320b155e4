// Writes a .seq file item by item, straight from the engine's fields.
#pragma once

#include <cstdint>
#include <cstdio>

// One object per Save. Each line end is written as CR LF on every platform,
// numbers always with "." as the decimal point. The writer writes to a stream
// its caller opened and closes; saveSequence() (SequenceFile.h) writes into
// memory and hands the bytes to SafeReplace (common/SafeReplace.h).
class SequenceWriter {
 public:
  explicit SequenceWriter(std::FILE* stream) : stream_(stream) {}
  SequenceWriter(const SequenceWriter&) = delete;
  SequenceWriter& operator=(const SequenceWriter&) = delete;

  // "// name", preceded by a blank line unless it is the first item.
  void writeSection(const char* name);
  // "key = " and one "1" or "0" per value, values[i * stride] for i < count.
  void writeBits(const char* key, std::uint32_t count, const int* values, std::uint32_t stride);
  // "key = " and each value widened to double with "%f ", each followed by a space.
  void writeFloats(const char* key, std::uint32_t count, const float* values, std::uint32_t stride);
  void writeFloat(const char* key, float value) { writeFloats(key, 1, &value, 1); }

  // Flushes the stream (it stays open: its owner closes it). True when every
  // byte written so far reached the stream without an error.
  bool close();

  // The first failure seen: 0 while none, else its errno value.
  int errorNumber() const { return error_; }
  std::int32_t itemCount() const { return itemCount_; }

 private:
  void put(const char* text);  // turns each "\n" into CR LF
  void putChar(char c);

  std::FILE* stream_;
  std::int32_t itemCount_ = 0;  // section lines and value rows, not blank lines
  int error_ = 0;
};
