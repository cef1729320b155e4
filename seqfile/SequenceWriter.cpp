// Writes a .seq file item by item, straight from the engine's fields.
#include "seqfile/SequenceWriter.h"

#include <cerrno>

#include "seqfile/CLocale.h"

namespace {
// "%f" of the largest float is 39 digits, the point and six decimals.
constexpr int kNumberTextBytes = 64;
}  // namespace

void SequenceWriter::putChar(char c) {
  if (error_ != 0) return;
  if (c == '\n' && std::fputc('\r', stream_) == EOF) error_ = errno != 0 ? errno : EIO;
  if (error_ == 0 && std::fputc(c, stream_) == EOF) error_ = errno != 0 ? errno : EIO;
}

void SequenceWriter::put(const char* text) {
  for (; *text != '\0'; ++text) putChar(*text);
}

void SequenceWriter::writeSection(const char* name) {
  if (itemCount_ != 0) put("\n");
  put("// ");
  put(name);
  put("\n");
  ++itemCount_;
}

void SequenceWriter::writeBits(const char* key, std::uint32_t count, const int* values,
                               std::uint32_t stride) {
  put(key);
  put(" = ");
  for (std::uint32_t i = 0; i < count; ++i)
    putChar(values[std::size_t(i) * stride] != 0 ? '1' : '0');
  put("\n");
  ++itemCount_;
}

void SequenceWriter::writeFloats(const char* key, std::uint32_t count, const float* values,
                                 std::uint32_t stride) {
  // glibc's "%f" of the widened float, byte for byte (also "-0.000000", "inf",
  // "-nan"), but always with a point.
  const CLocaleScope cLocale;
  put(key);
  put(" = ");
  for (std::uint32_t i = 0; i < count; ++i) {
    char text[kNumberTextBytes];
    std::snprintf(text, sizeof text, "%f ", double(values[std::size_t(i) * stride]));
    put(text);
  }
  put("\n");
  ++itemCount_;
}

bool SequenceWriter::close() {
  if (error_ == 0 && std::fflush(stream_) != 0) error_ = errno != 0 ? errno : EIO;
  if (error_ == 0 && std::ferror(stream_)) error_ = EIO;
  return error_ == 0;
}
