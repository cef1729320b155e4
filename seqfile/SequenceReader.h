// Reads a .seq file item by item, straight into the engine's fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// One object per Load. It consumes exactly what the formatted reads
// "// %255s\n", "%255s = ", "%c" and "%f " of the file's own definition consume,
// after every CR that is followed by LF has been dropped, except that "%f" also
// takes the writer's own spellings of infinities and NaNs ("inf", "-inf",
// "nan", "-nan") and no other of the C library's words and hexadecimal forms.
// Each read stores every value it can parse whether or not its name matched,
// and returns 1 when the name matched, else 0. No input can make it write
// outside its arguments, stall or grow: it holds a few characters of
// look-ahead, a 256-byte name buffer and a bounded number of digits, and stops
// after kMaxInputBytes or, on a pipe or device, after kMaxWaitMilliseconds
// without data, as if the file ended there (stoppedEarly() then tells why).
class SequenceReader {
 public:
  static constexpr std::size_t kNameBytes = 256;  // a name of up to 255 characters and its zero
  // A real file is about 1 KB; this is far above any, and reads in milliseconds.
  static constexpr std::size_t kMaxInputBytes = 4 << 20;
  // How long a pipe or device may keep the reader waiting in all, so that a
  // Load never freezes the window on a source that sends nothing.
  static constexpr int kMaxWaitMilliseconds = 1000;

  // Opens the file for reading; isOpen() tells whether that worked. Opening
  // never waits, also on a pipe that no program writes to.
  explicit SequenceReader(const std::string& path);
  // Reads from a stream that the caller owns and closes. The reader reads the
  // stream ahead in blocks, so its position afterwards says nothing. No
  // deadline applies: for a pipe or a terminal use standardInput().
  explicit SequenceReader(std::FILE* stream);
  // Reads the program's standard input with the same bounds as a path, a
  // pipe's wait included; the descriptor itself stays open and unchanged.
  struct StandardInput {};
  explicit SequenceReader(StandardInput);
  // Reads from bytes in memory that outlive the reader.
  SequenceReader(const void* data, std::size_t size);
  ~SequenceReader();
  SequenceReader(const SequenceReader&) = delete;
  SequenceReader& operator=(const SequenceReader&) = delete;

  bool isOpen() const { return stream_ != nullptr || fd_ >= 0 || memory_ != nullptr; }
  int openError() const { return openError_; }  // errno of a failed open
  // errno of a read error (the reader then saw the file end there), else 0.
  int readError() const { return readError_; }
  // EFBIG when the input went on past kMaxInputBytes, ETIMEDOUT when a pipe or
  // device kept it waiting too long; else 0. Either way the reads saw the
  // file end there, so the load is not sound.
  int stoppedEarly() const { return stoppedEarly_; }

  int readSection(const char* name);
  int readBits(const char* key, std::uint32_t count, int* values, std::uint32_t stride);
  int readFloats(const char* key, std::uint32_t count, float* values, std::uint32_t stride);
  int readFloat(const char* key, float* value) { return readFloats(key, 1, value, 1); }

  // Closes a file that the reader opened; later reads find the file ended.
  void close();

 private:
  static constexpr int kEnd = -1;
  static constexpr int kLookAhead = 4;  // "nan" and the character after it

  int peek(int offset = 0);  // a character after CR LF folding, or kEnd
  void take();               // drops the character peek() returned
  int nextFolded();
  int rawNext();
  bool refill();
  void skipWhiteSpace();
  bool readName();  // "%255s": false when the file ends before a character
  bool readKey();   // "%255s = "
  bool nameEquals(const char* expected) const;
  bool readNumber(float* value);
  bool readNonFinite(bool negative, float* value);

  static constexpr int kNone = -2;
  std::FILE* stream_ = nullptr;  // a stream the caller owns
  int fd_ = -1;                  // a file the reader opened
  bool waits_ = false;           // fd_ is a pipe or device, read with a deadline
  bool blocking_ = false;        // ... and borrowed, so it blocks: polled before each read
  bool awaitsWriter_ = false;    // a FIFO opened here that no program has written to yet
  int waitedMilliseconds_ = 0;
  const unsigned char* memory_ = nullptr;
  std::size_t memorySize_ = 0;
  std::size_t delivered_ = 0;  // raw bytes handed on so far
  unsigned char buffer_[4096];
  std::size_t bufferSize_ = 0;
  std::size_t bufferPos_ = 0;
  int rawPending_ = kNone;      // a byte read after a lone CR, not yet handed on
  int ahead_[kLookAhead] = {};  // characters peek() has seen, not yet taken
  int aheadCount_ = 0;
  int openError_ = 0;
  int readError_ = 0;
  int stoppedEarly_ = 0;
  char name_[kNameBytes] = {};
};
