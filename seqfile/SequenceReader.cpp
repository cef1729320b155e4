// Reads a .seq file item by item, straight into the engine's fields.
#include "seqfile/SequenceReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "common/BoundedCompare.h"
#include "seqfile/CLocale.h"

namespace {

// Every float and every midpoint between two neighbouring floats has at most
// 113 significant decimal digits, so keeping 200 and standing in for the rest
// with one non-zero digit when any is non-zero rounds exactly as the whole
// text would. Longer digit runs cost time, never memory.
constexpr int kKeptDigits = 200;
// Beyond these a float is 0 or infinite anyway; the caps keep the counters from overflowing.
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;
constexpr std::int64_t kTextExponentLimit = 100'000;

// The white space of formatted input in the C locale.
bool isWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(int c) { return c >= '0' && c <= '9'; }

void addCapped(std::int64_t* counter, std::int64_t delta) {
  *counter += delta;
  if (*counter > kExponentCap) *counter = kExponentCap;
  if (*counter < -kExponentCap) *counter = -kExponentCap;
}

}  // namespace

SequenceReader::SequenceReader(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    openError_ = errno;
    return;
  }
  // A folder opens on Linux and only fails when read: refuse it here, so that
  // it is reported as unreadable rather than as a corrupt file.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    openError_ = EISDIR;
    return;
  }
  file_ = file;
  ownsFile_ = true;
}

SequenceReader::SequenceReader(std::FILE* stream) : file_(stream) {
  if (stream == nullptr) openError_ = EBADF;
}

SequenceReader::SequenceReader(const void* data, std::size_t size)
    : memory_(static_cast<const unsigned char*>(data)), memorySize_(size) {
  // Empty input still counts as open: it is a file with no bytes.
  static const unsigned char kNoBytes = 0;
  if (memory_ == nullptr) memory_ = &kNoBytes, memorySize_ = 0;
}

SequenceReader::~SequenceReader() { close(); }

void SequenceReader::close() {
  if (ownsFile_ && file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  ownsFile_ = false;
  memory_ = nullptr;
  memorySize_ = memoryPos_ = 0;
  bufferSize_ = bufferPos_ = 0;
  rawPending_ = lookAhead_ = kNone;
}

int SequenceReader::rawNext() {
  if (rawPending_ != kNone) {
    const int c = rawPending_;
    rawPending_ = kNone;
    return c;
  }
  if (memory_ != nullptr) return memoryPos_ < memorySize_ ? memory_[memoryPos_++] : kEnd;
  if (file_ == nullptr) return kEnd;
  if (bufferPos_ == bufferSize_) {
    bufferPos_ = 0;
    bufferSize_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (bufferSize_ == 0) {
      if (std::ferror(file_) && readError_ == 0) readError_ = errno != 0 ? errno : EIO;
      return kEnd;
    }
  }
  return buffer_[bufferPos_++];
}

int SequenceReader::peek() {
  if (lookAhead_ != kNone) return lookAhead_;
  int c = rawNext();
  // Text mode: a CR is dropped only when a LF follows it; any other CR stays a
  // character of its own (and is white space).
  if (c == '\r') {
    const int next = rawNext();
    if (next == '\n')
      c = '\n';
    else
      rawPending_ = next;
  }
  lookAhead_ = c;
  return c;
}

void SequenceReader::skipWhiteSpace() {
  while (isWhiteSpace(peek())) take();
}

// "%s": skips white space, then takes the characters up to the next white
// space or the end of the file. A name longer than the buffer is consumed
// whole, so that the next read starts after it, as it would for a name that
// fits; only its first 255 bytes are kept, and it never matches. Bytes are kept
// as they are, a zero byte included: the name then ends there when compared.
bool SequenceReader::readName() {
  skipWhiteSpace();
  if (peek() == kEnd) return false;
  std::size_t length = 0;
  nameTooLong_ = false;
  for (int c = peek(); c != kEnd && !isWhiteSpace(c); c = peek()) {
    if (length + 1 < kNameBytes)
      name_[length++] = static_cast<char>(c);
    else
      nameTooLong_ = true;
    take();
  }
  name_[length] = '\0';
  return true;
}

bool SequenceReader::nameEquals(const char* expected) const {
  return !nameTooLong_ &&
         boundedCompare(expected, name_, std::numeric_limits<std::size_t>::max()) == 0;
}

int SequenceReader::readSection(const char* name) {
  // "// %s\n": nothing is skipped before the "//"; a character that does not
  // match stays unread and ends the read without a name.
  for (int slash = 0; slash < 2; ++slash) {
    if (peek() != '/') return 0;
    take();
  }
  if (!readName()) return 0;
  skipWhiteSpace();
  return nameEquals(name) ? 1 : 0;
}

// "%s = ": the key, then white space, and an "=" with the white space after it
// if one stands there; a row without its "=" reads like one with it.
bool SequenceReader::readKey() {
  if (!readName()) return false;
  skipWhiteSpace();
  if (peek() == '=') {
    take();
    skipWhiteSpace();
  }
  return true;
}

int SequenceReader::readBits(const char* key, std::uint32_t count, int* values,
                             std::uint32_t stride) {
  const bool haveKey = readKey();
  // "%c": the next character whatever it is, white space included. Where the
  // file has ended, the remaining bits keep what they held.
  for (std::uint32_t i = 0; i < count; ++i) {
    const int c = peek();
    if (c == kEnd) break;
    take();
    values[std::size_t(i) * stride] = c == '1' ? 1 : 0;
  }
  return haveKey && nameEquals(key) ? 1 : 0;
}

int SequenceReader::readFloats(const char* key, std::uint32_t count, float* values,
                               std::uint32_t stride) {
  const bool haveKey = readKey();
  // Each value is a read of its own: one that finds no number stores nothing
  // and leaves the offending character for the next one.
  for (std::uint32_t i = 0; i < count; ++i) readNumber(&values[std::size_t(i) * stride]);
  return haveKey && nameEquals(key) ? 1 : 0;
}

// "%f ": white space, an optional sign, digits with an optional point (at
// least one digit in all), then, only after a digit, an optional exponent;
// then white space. Not accepted, unlike some formatted reads: "inf", "nan",
// hexadecimal forms. What is consumed is exactly what matched, so a failed
// read leaves the offending character unread but a sign or point before it
// consumed. An exponent marker without digits ("1e", "1e+", "1ex") is
// consumed with its sign and counts as an exponent of 0: the number is 1 and
// the read succeeds, as glibc's formatted input does.
// The value is the float nearest to the decimal text, rounded once, as strtof
// rounds it.
bool SequenceReader::readNumber(float* value) {
  skipWhiteSpace();
  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    take();
  }
  // The number is 0.digits x 10^exponent, digits starting at the first non-zero one.
  char digits[kKeptDigits + 2];
  int kept = 0;
  bool dropped = false;  // a non-zero digit beyond the kept ones
  bool anyDigit = false;
  std::int64_t exponent = 0;
  auto addDigit = [&](int c, bool beforePoint) {
    anyDigit = true;
    if (kept == 0 && c == '0') {
      if (!beforePoint) addCapped(&exponent, -1);
      return;
    }
    if (beforePoint) addCapped(&exponent, 1);
    if (kept < kKeptDigits)
      digits[kept++] = static_cast<char>(c);
    else if (c != '0')
      dropped = true;
  };
  for (; isDigit(peek()); take()) addDigit(peek(), true);
  if (peek() == '.') {
    take();
    for (; isDigit(peek()); take()) addDigit(peek(), false);
  }
  if (!anyDigit) return false;
  if (peek() == 'e' || peek() == 'E') {
    take();
    bool negativeExponent = false;
    if (peek() == '+' || peek() == '-') {
      negativeExponent = peek() == '-';
      take();
    }
    std::int64_t written = 0;
    for (; isDigit(peek()); take()) written = std::min(written * 10 + (peek() - '0'), kExponentCap);
    addCapped(&exponent, negativeExponent ? -written : written);
  }
  skipWhiteSpace();

  if (kept == 0) {
    *value = negative ? -0.0f : 0.0f;
    return true;
  }
  if (dropped) digits[kept++] = '1';
  digits[kept] = '\0';
  exponent = std::max(-kTextExponentLimit, std::min(exponent, kTextExponentLimit));
  char text[kKeptDigits + 40];
  std::snprintf(text, sizeof text, "%s0.%se%lld", negative ? "-" : "", digits,
                static_cast<long long>(exponent));
  *value = strtof_l(text, nullptr, cNumericLocale());
  return true;
}
