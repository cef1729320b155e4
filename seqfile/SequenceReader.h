// Reads a .seq file item by item, straight into the engine's fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// One object per Load. It consumes exactly what the formatted reads "// %s\n",
// "%s = ", "%c" and "%f " of the file's own definition consume, after every CR
// that is followed by LF has been dropped. Each read stores every value it can
// parse whether or not its name matched, and returns 1 when the name matched,
// else 0. No input can make it write outside its arguments, stall or grow: it
// holds one character of look-ahead, a 256-byte name buffer and a bounded
// number of digits, whatever the length of the file.
class SequenceReader {
 public:
  static constexpr std::size_t kNameBytes = 256;  // a name of up to 255 characters and its zero

  // Opens the file for reading; isOpen() tells whether that worked.
  explicit SequenceReader(const std::string& path);
  // Reads from a stream that the caller owns and closes. The reader reads the
  // stream ahead in blocks, so its position afterwards says nothing.
  explicit SequenceReader(std::FILE* stream);
  // Reads from bytes in memory that outlive the reader.
  SequenceReader(const void* data, std::size_t size);
  ~SequenceReader();
  SequenceReader(const SequenceReader&) = delete;
  SequenceReader& operator=(const SequenceReader&) = delete;

  bool isOpen() const { return file_ != nullptr || memory_ != nullptr; }
  int openError() const { return openError_; }  // errno of a failed open
  // errno of a read error (the reader then saw the file end there), else 0.
  int readError() const { return readError_; }

  int readSection(const char* name);
  int readBits(const char* key, std::uint32_t count, int* values, std::uint32_t stride);
  int readFloats(const char* key, std::uint32_t count, float* values, std::uint32_t stride);
  int readFloat(const char* key, float* value) { return readFloats(key, 1, value, 1); }

  // Closes a file that the reader opened; later reads find the file ended.
  void close();

 private:
  static constexpr int kEnd = -1;

  int peek();  // next character after CR LF folding, or kEnd
  void take() { lookAhead_ = kNone; }
  int rawNext();
  void skipWhiteSpace();
  bool readName();  // "%s": false when the file ends before a character
  bool readKey();   // "%s = "
  bool nameEquals(const char* expected) const;
  bool readNumber(float* value);

  static constexpr int kNone = -2;
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  const unsigned char* memory_ = nullptr;
  std::size_t memorySize_ = 0;
  std::size_t memoryPos_ = 0;
  unsigned char buffer_[4096];
  std::size_t bufferSize_ = 0;
  std::size_t bufferPos_ = 0;
  int rawPending_ = kNone;  // a byte read after a lone CR, not yet handed on
  int lookAhead_ = kNone;   // the character peek() returned, not yet taken
  int openError_ = 0;
  int readError_ = 0;
  char name_[kNameBytes] = {};
  bool nameTooLong_ = false;
};
