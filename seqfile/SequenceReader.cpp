// Reads a .seq file item by item, straight into the engine's fields.
#include "seqfile/SequenceReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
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
  // O_NONBLOCK: opening a pipe that no program writes to would otherwise wait
  // for a writer without end.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError_ = errno;
    return;
  }
  // A folder opens on Linux and only fails when read: refuse it here, so that
  // it is reported as unreadable rather than as a corrupt file.
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    openError_ = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return;
  }
  // A regular file is read as usual; a pipe or device is read as data comes,
  // each wait counted against the reader's deadline.
  waits_ = !S_ISREG(info.st_mode);
  if (!waits_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Opened without waiting, a FIFO reads as ended until a program opens it
  // for writing: that program gets the same second as any other pipe.
  awaitsWriter_ = S_ISFIFO(info.st_mode);
  fd_ = fd;
}

SequenceReader::SequenceReader(StandardInput) {
  // A copy, so that close() leaves the descriptor open. Its flags are shared
  // with whoever else has it (a terminal with the shell), so it stays
  // blocking: a pipe or device is polled before each read instead.
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    openError_ = errno;
    if (fd >= 0) ::close(fd);
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    openError_ = EISDIR;
    ::close(fd);
    return;
  }
  waits_ = !S_ISREG(info.st_mode);
  blocking_ = waits_;
  fd_ = fd;
}

SequenceReader::SequenceReader(std::FILE* stream) : stream_(stream) {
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
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  stream_ = nullptr;
  memory_ = nullptr;
  memorySize_ = 0;
  bufferSize_ = bufferPos_ = 0;
  rawPending_ = kNone;
  aheadCount_ = 0;
}

// Fills the buffer from the stream or the file; false at its end, after an
// error or once the deadline has passed.
bool SequenceReader::refill() {
  bufferPos_ = bufferSize_ = 0;
  if (stream_ != nullptr) {
    bufferSize_ = std::fread(buffer_, 1, sizeof buffer_, stream_);
    if (bufferSize_ == 0 && std::ferror(stream_) && readError_ == 0)
      readError_ = errno != 0 ? errno : EIO;
    return bufferSize_ > 0;
  }
  if (fd_ < 0) return false;
  // A descriptor the reader opened itself does not block: it is read first
  // and waited on when empty (a FIFO also while no program has opened it for
  // writing, which reads as its end). A borrowed one blocks, so it is read
  // only once data is there. Each wait counts against the reader's deadline.
  bool mayRead = !blocking_;
  for (;;) {
    if (mayRead) {
      const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
      if (got > 0) {
        awaitsWriter_ = false;
        bufferSize_ = std::size_t(got);
        return true;
      }
      if (got == 0 && !awaitsWriter_) return false;
      if (got < 0 && errno != EINTR && !(errno == EAGAIN && waits_)) {
        if (readError_ == 0) readError_ = errno;
        return false;
      }
      if (got < 0 && errno == EINTR) continue;
    }
    const int left = kMaxWaitMilliseconds - waitedMilliseconds_;
    if (left <= 0) {
      stoppedEarly_ = ETIMEDOUT;
      return false;
    }
    pollfd wanted{fd_, POLLIN, 0};
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const int ready = poll(&wanted, 1, left);
    clock_gettime(CLOCK_MONOTONIC, &after);
    const long long waited =
        (after.tv_sec - before.tv_sec) * 1000LL + (after.tv_nsec - before.tv_nsec) / 1'000'000LL;
    waitedMilliseconds_ += int(std::max(waited, ready > 0 ? 0LL : 1LL));
    if (ready < 0 && errno != EINTR) {
      if (readError_ == 0) readError_ = errno;
      return false;
    }
    // A FIFO is ready once a writer has come: from then on, its end is the end.
    if (ready > 0) awaitsWriter_ = false;
    mayRead = ready > 0;
  }
}

int SequenceReader::rawNext() {
  if (rawPending_ != kNone) {
    const int c = rawPending_;
    rawPending_ = kNone;
    return c;
  }
  if (stoppedEarly_ != 0) return kEnd;
  if (memory_ != nullptr) {
    if (delivered_ == memorySize_) return kEnd;
  } else if (bufferPos_ == bufferSize_ && !refill()) {
    return kEnd;
  }
  // There is one more byte: past the bound the file counts as ended here.
  if (delivered_ == kMaxInputBytes) {
    stoppedEarly_ = EFBIG;
    return kEnd;
  }
  ++delivered_;
  return memory_ != nullptr ? memory_[delivered_ - 1] : buffer_[bufferPos_++];
}

int SequenceReader::nextFolded() {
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
  return c;
}

int SequenceReader::peek(int offset) {
  // Nothing is read past the end once it has been seen (a terminal would wait again).
  while (aheadCount_ <= offset) {
    if (aheadCount_ > 0 && ahead_[aheadCount_ - 1] == kEnd) return kEnd;
    ahead_[aheadCount_++] = nextFolded();
  }
  return ahead_[offset];
}

void SequenceReader::take() {
  if (aheadCount_ == 0) return;
  for (int i = 1; i < aheadCount_; ++i) ahead_[i - 1] = ahead_[i];
  --aheadCount_;
}

void SequenceReader::skipWhiteSpace() {
  while (isWhiteSpace(peek())) take();
}

// "%255s": skips white space, then takes the characters up to the next white
// space or the end of the file, at most 255 of them: the rest of a longer
// token is left for the next read, as the C library's bounded "%255s" leaves
// it. Such a name never matches, since no expected name is that long. Bytes
// are kept as they are, a zero byte included: the name then ends there when
// compared.
bool SequenceReader::readName() {
  skipWhiteSpace();
  if (peek() == kEnd) return false;
  std::size_t length = 0;
  for (int c = peek(); c != kEnd && !isWhiteSpace(c) && length + 1 < kNameBytes; c = peek()) {
    name_[length++] = static_cast<char>(c);
    take();
  }
  name_[length] = '\0';
  return true;
}

bool SequenceReader::nameEquals(const char* expected) const {
  return boundedCompare(expected, name_, kNameBytes) == 0;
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

// "%255s = ": the key, then white space, and an "=" with the white space after it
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
// then white space. Of the C library's other forms only the writer's own
// spellings of non-finite values are taken, so that every saved file loads
// back: "inf" and "nan", either after a "-" or with no sign, followed by white
// space or the end of the file. Not accepted: "+inf", "infinity", "INF",
// "nan(...)", hexadecimal forms. What is consumed is exactly what matched, so a
// failed read leaves the offending character unread but a sign or point
// before it consumed. An exponent marker without digits ("1e", "1e+", "1ex")
// is consumed with its sign and counts as an exponent of 0: the number is 1
// and the read succeeds, as glibc's formatted input does.
// The value is the float nearest to the decimal text, rounded once, as strtof
// rounds it.
// "inf" or "nan" as the writer spells them (its "%f" of a widened float);
// consumes nothing unless the whole word stands there.
bool SequenceReader::readNonFinite(bool negative, float* value) {
  const bool inf = peek(0) == 'i' && peek(1) == 'n' && peek(2) == 'f';
  const bool nan = peek(0) == 'n' && peek(1) == 'a' && peek(2) == 'n';
  if (!(inf || nan) || !(peek(3) == kEnd || isWhiteSpace(peek(3)))) return false;
  for (int i = 0; i < 3; ++i) take();
  skipWhiteSpace();
  const float magnitude =
      inf ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  *value = std::copysign(magnitude, negative ? -1.0f : 1.0f);
  return true;
}

bool SequenceReader::readNumber(float* value) {
  skipWhiteSpace();
  bool negative = false;
  bool plus = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    plus = !negative;
    take();
  }
  if (!plus && readNonFinite(negative, value)) return true;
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
