// Writes 44 100 Hz mono 16-bit audio to a file whose format follows its extension, all or nothing.
#include "tools/render/AudioFileWriter.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/SafeReplace.h"
#include "common/SampleRate.h"

namespace {

constexpr std::uint64_t kBytesPerSample = 2;
// A plain WAV's RIFF size counts the file after its first 8 bytes in 32 bits;
// the 16-bit PCM header before the samples takes 36 of them.
constexpr std::uint64_t kPlainWavHeaderBytes = 36;
constexpr std::uint64_t kPlainWavMaxSamples =
    (0xFFFFFFFFull - kPlainWavHeaderBytes) / kBytesPerSample;

std::string extensionOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// libsndfile writes through these, on the SafeReplace's descriptor, so that a
// failed write keeps the system's reason: some of its formats (Vorbis) report
// only an "internal error" of their own.
// A descriptor that the program was handed (/dev/fd/N) may stand anywhere in
// its file: the audio file starts there, at `base`.
struct Output {
  int fd = -1;
  int error = 0;  // errno of the first failed write or seek
  off_t base = 0;
};

sf_count_t outputLength(void* user) {
  auto* out = static_cast<Output*>(user);
  struct stat info {};
  return fstat(out->fd, &info) == 0 ? sf_count_t(info.st_size - out->base) : -1;
}
sf_count_t outputSeek(sf_count_t offset, int whence, void* user) {
  auto* out = static_cast<Output*>(user);
  const off_t at = lseek(out->fd, off_t(offset) + (whence == SEEK_SET ? out->base : 0), whence);
  if (at < 0 && out->error == 0) out->error = errno;
  return at < 0 ? sf_count_t(at) : sf_count_t(at - out->base);
}
sf_count_t outputRead(void* data, sf_count_t count, void* user) {
  const ssize_t got = read(static_cast<Output*>(user)->fd, data, std::size_t(count));
  return got < 0 ? 0 : sf_count_t(got);
}
sf_count_t outputWrite(const void* data, sf_count_t count, void* user) {
  auto* out = static_cast<Output*>(user);
  const char* bytes = static_cast<const char*>(data);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(out->fd, bytes + done, std::size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (out->error == 0) out->error = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  return done;
}
sf_count_t outputTell(void* user) {
  auto* out = static_cast<Output*>(user);
  const off_t at = lseek(out->fd, 0, SEEK_CUR);
  return at < 0 ? sf_count_t(at) : sf_count_t(at - out->base);
}

// WAV and FLAC go back to their start at the end to write their sizes: a
// pipe would get a header that says nothing, then the seek fails. Vorbis
// streams straight through.
bool formatSeeks(int format) { return (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG; }

std::string formatName(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
      return "a FLAC file";
    case SF_FORMAT_OGG:
      return "an Ogg file";
    default:
      return "a WAV file";
  }
}

// --- A FLAC file cut short: its header made to count what it holds ---
//
// The encoder writes the number of samples into the stream's header only when
// it finishes; a write that failed (a full disk) leaves it saying "unknown",
// and the last frame half written. The frames are found again from the start,
// each by its header and its CRC-16, and the file is cut after the last whole
// one, with its count of samples in the header.

std::uint8_t flacCrc8(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = std::uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

std::uint16_t flacCrc16(std::uint16_t crc, std::uint8_t byte) {
  crc ^= std::uint16_t(byte << 8);
  for (int bit = 0; bit < 8; ++bit)
    crc = std::uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  return crc;
}

// The samples in the frame whose header starts at `at`, or 0 when no valid
// frame header is there.
std::uint32_t flacFrameSamples(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
  if (size - at < 6 || bytes[at] != 0xFF || (bytes[at + 1] & 0xFE) != 0xF8) return 0;
  const int sizeCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 0x0F;
  if (sizeCode == 0 || rateCode == 15) return 0;
  std::size_t next = at + 4;
  // The frame's number, UTF-8 style: the leading ones of its first byte count its bytes.
  int extra = 0;
  for (std::uint8_t lead = bytes[next]; (lead & 0x80) != 0; lead = std::uint8_t(lead << 1)) ++extra;
  if (extra == 1 || extra > 7) return 0;
  next += extra == 0 ? 1 : std::size_t(extra);
  std::uint32_t samples = 0;
  if (sizeCode == 1) samples = 192;
  if (sizeCode >= 2 && sizeCode <= 5) samples = 576u << (sizeCode - 2);
  if (sizeCode >= 8) samples = 256u << (sizeCode - 8);
  if (next + 3 >= size) return 0;
  if (sizeCode == 6) samples = bytes[next++] + 1u;
  if (sizeCode == 7) {
    samples = ((std::uint32_t(bytes[next]) << 8) | bytes[next + 1]) + 1u;
    next += 2;
  }
  next += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
  if (next >= size || flacCrc8(bytes + at, next - at) != bytes[next]) return 0;
  return samples;
}

// Cuts the FLAC stream in `fd` (from `base`) after its last whole frame and
// writes their samples into its header. False when it cannot be read back.
bool keepWholeFlacFrames(int fd, off_t base) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= base + 42) return false;
  // The descriptor writes only; the file, opened again through it, reads.
  const int reader = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return false;
  const std::size_t size = std::size_t(info.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, reader, 0);
  ::close(reader);
  if (mapped == MAP_FAILED) return false;
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(mapped) + base;
  const std::size_t length = size - std::size_t(base);
  bool repaired = false;
  if (std::memcmp(bytes, "fLaC", 4) == 0) {
    // The metadata blocks, STREAMINFO first, to where the frames begin.
    std::size_t at = 4;
    bool last = false;
    while (!last && at + 4 <= length) {
      last = (bytes[at] & 0x80) != 0;
      at += 4 + ((std::size_t(bytes[at + 1]) << 16) | (std::size_t(bytes[at + 2]) << 8) |
                 bytes[at + 3]);
    }
    std::uint64_t samples = 0;
    std::size_t wholeEnd = at;
    // Each frame ends where the next valid header begins and its CRC-16,
    // over all of it, holds; the last one ends at the end of the file.
    for (std::uint32_t frame = flacFrameSamples(bytes, length, at); frame != 0 && at < length;) {
      std::uint16_t crc = 0;
      std::size_t end = at;
      std::uint32_t next = 0;
      for (std::size_t i = at; i < length; ++i) {
        if (i >= at + 2 + 6 && (next = flacFrameSamples(bytes, length, i)) != 0 &&
            ((std::uint16_t(bytes[i - 2]) << 8) | bytes[i - 1]) == crc) {
          end = i;
          break;
        }
        if (i >= at + 2) crc = flacCrc16(crc, bytes[i - 2]);
      }
      if (end == at) {  // the last frame: whole only if its CRC holds at the end of the file
        if (length - at >= 8 && ((std::uint16_t(bytes[length - 2]) << 8) | bytes[length - 1]) == crc) {
          samples += frame;
          wholeEnd = length;
        }
        break;
      }
      samples += frame;
      wholeEnd = end;
      at = end;
      frame = next;
    }
    // STREAMINFO's 36-bit count of samples: the low nibble of its byte 13 and bytes 14 to 17.
    std::uint8_t count[5];
    count[0] = std::uint8_t((bytes[8 + 13] & 0xF0) | ((samples >> 32) & 0x0F));
    for (int i = 1; i < 5; ++i) count[i] = std::uint8_t(samples >> (8 * (4 - i)));
    repaired = ftruncate(fd, base + off_t(wholeEnd)) == 0 &&
               pwrite(fd, count, sizeof count, base + 8 + 13) == ssize_t(sizeof count);
  }
  munmap(mapped, size);
  return repaired;
}

}  // namespace

int audioFileFormat(const std::string& path, std::uint64_t samples) {
  const std::string ext = extensionOf(path);
  if (ext == "wav")
    return (samples > kPlainWavMaxSamples ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return 0;
}

bool isSupportedAudioExtension(const std::string& path) { return audioFileFormat(path, 0) != 0; }

struct AudioFileWriter::State {
  State(const std::string& target, OutputPlace&& place) : path(target), file(std::move(place)) {}
  std::string path;
  SafeReplace file;
  Output output;
  SNDFILE* sound = nullptr;
  std::uint64_t samplesLeft = 0;  // what the chosen format can still hold
  std::uint64_t samplesWritten = 0;
  bool flac = false;

  // The system's reason where there is one, else libsndfile's; and whether
  // the old file is gone.
  std::string reason(int sfError) const {
    std::string why = output.error != 0   ? std::strerror(output.error)
                      : file.error() != 0 ? std::strerror(file.error())
                      : sfError != 0      ? sf_error_number(sfError)
                                          : sf_strerror(sound);
    if (file.oldFileAtRisk())
      why +=
          " (its folder takes no new file, so it was being written in place and may now be "
          "incomplete)";
    return why;
  }
};

std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const std::string& path,
                                                       std::uint64_t samples, std::string* error) {
  OutputPlace place;
  if (const int failed = findOutputPlace(path, &place); failed != 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(failed);
    return nullptr;
  }
  return open(path, std::move(place), samples, error);
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const std::string& path, OutputPlace&& place,
                                                       std::uint64_t samples, std::string* error) {
  SF_INFO info{};
  info.samplerate = int(kSampleRate);
  info.channels = 1;
  info.format = audioFileFormat(path, samples);
  if (info.format == 0 || !sf_format_check(&info)) {
    *error = "cannot tell the audio format of \"" + path +
             "\": use .wav, .flac or .ogg, or - for raw samples";
    return nullptr;
  }
  const std::string cannotSeek = "cannot write \"" + path + "\": " + formatName(info.format) +
                                 " goes back to its start to finish, and a pipe cannot (" +
                                 std::strerror(ESPIPE) + "); write raw samples to it with -o -";
  std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter);
  writer->state_ = std::make_unique<State>(path, std::move(place));
  State& state = *writer->state_;
  // A named pipe is refused before it is opened (opening it waits for a
  // reader, who would then get the file), for every format.
  if (state.file.error() == ESPIPE && formatSeeks(info.format)) {
    *error = cannotSeek;
    return nullptr;
  }
  if (state.file.error() != 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(state.file.error());
    return nullptr;
  }
  state.output.fd = state.file.fd();
  if (formatSeeks(info.format)) {
    // A descriptor the program was handed can be a pipe too, or a file that
    // the shell opened for appending, where every write goes to the end.
    state.output.base = lseek(state.output.fd, 0, SEEK_CUR);
    if (state.output.base < 0) {
      *error = cannotSeek;
      return nullptr;
    }
    if ((fcntl(state.output.fd, F_GETFL) & O_APPEND) != 0) {
      *error = "cannot write \"" + path + "\": it is open for appending, and " +
               formatName(info.format) + " goes back to its start to finish";
      return nullptr;
    }
  }
  state.flac = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
  state.samplesLeft =
      (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ? kPlainWavMaxSamples : ~std::uint64_t(0);
  SF_VIRTUAL_IO io{outputLength, outputSeek, outputRead, outputWrite, outputTell};
  state.sound = sf_open_virtual(&io, SFM_WRITE, &info, &state.output);
  if (state.sound == nullptr) {
    *error = "cannot write \"" + path + "\": " + state.reason(sf_error(nullptr));
    return nullptr;  // the SafeReplace drops the new file
  }
  return writer;
}

AudioFileWriter::~AudioFileWriter() {
  if (state_ && state_->sound != nullptr) sf_close(state_->sound);
}

bool AudioFileWriter::write(const std::int16_t* samples, std::size_t count, std::string* error) {
  State& state = *state_;
  // Never a header whose sizes have wrapped: a plain WAV stops at its limit.
  if (count > state.samplesLeft) {
    *error = "\"" + state.path + "\" would be longer than a WAV file can hold";
    return false;
  }
  state.samplesLeft -= count;
  const sf_count_t written = sf_write_short(state.sound, samples, sf_count_t(count));
  if (written > 0) state.samplesWritten += std::uint64_t(written);
  if (written != sf_count_t(count) || state.output.error != 0) {
    *error = "writing \"" + state.path + "\" failed: " + state.reason(sf_error(state.sound));
    return false;
  }
  return true;
}

bool AudioFileWriter::closeShort(std::string* error) {
  State& state = *state_;
  const int earlier = state.output.error;
  const int closed = sf_close(state.sound);
  state.sound = nullptr;
  // A write that failed left the encoder unable to finish its header.
  if (earlier != 0 && state.flac) keepWholeFlacFrames(state.output.fd, state.output.base);
  if (closed != 0 || state.output.error != earlier || state.file.commit() != 0) {
    *error = "closing \"" + state.path + "\" failed: " + state.reason(closed);
    return false;
  }
  return true;
}

std::uint64_t AudioFileWriter::samplesWritten() const { return state_->samplesWritten; }

bool AudioFileWriter::inPlace() const { return state_->file.inPlace(); }

bool AudioFileWriter::finish(std::string* error) { return complete(error) && commit(error); }

bool AudioFileWriter::complete(std::string* error) {
  State& state = *state_;
  const int closed = sf_close(state.sound);
  state.sound = nullptr;
  if (closed != 0 || state.output.error != 0 || state.file.complete() != 0) {
    *error = "writing \"" + state.path + "\" failed: " + state.reason(closed);
    return false;
  }
  return true;
}

bool AudioFileWriter::commit(std::string* error) {
  State& state = *state_;
  if (state.file.commit() != 0) {
    *error = "writing \"" + state.path + "\" failed: " + state.reason(0);
    return false;
  }
  return true;
}
