// The 28 items of a .seq file in their order, shared by Load, Save and the render tool.
#include "seqfile/SequenceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/ScratchFormat.h"
#include "engine/EngineState.h"

namespace {

// The layout, defined once: the reader and the writer walk the same items with
// the same names, counts, fields and strides. `Io` turns each item into a read
// (returning 1 or 0) or a write (returning 1).
template <typename Io>
int transferItems(Io& io) {
  int sound = io.section("Sequence");
  // steps is held step-major, so a track's row takes every fourth int.
  for (unsigned track = 0; track < unsigned(kTracks); ++track)
    sound &=
        io.bits(scratchFormat("sequence%u", track), kSteps, &Sequence.steps[0][0] + track, kTracks);
  sound &= io.floats("blend", kSteps, Sequence.blend, 1);

  sound &= io.section("Master");
  sound &= io.bits("enable", kTracks, Master.enable, 1);
  sound &= io.single("volume", &Master.volume);
  sound &= io.single("bpm", &Master.bpm);
  sound &= io.floats("gain", kTracks, Master.gain, 1);

  for (DrumParams* drum : {&BassDrum, &SnareDrum}) {
    sound &= io.section(drum == &BassDrum ? "BassDrum" : "SnareDrum");
    sound &= io.single("ampDecay", &drum->ampDecay);
    sound &= io.single("oscBlend", &drum->oscBlend);
    sound &= io.single("freqDecay", &drum->freqDecay);
    sound &= io.floats("pitch", 2, drum->pitch, 1);
    sound &= io.floats("cutoff", 2, drum->cutoff, 1);
    sound &= io.single("resonance", &drum->resonance);
  }

  sound &= io.section("Delay");
  sound &= io.single("delay", &Delay.delay);
  sound &= io.single("feedback", &Delay.feedback);
  return sound;
}

struct ReadItems {
  SequenceReader& reader;
  int* results = nullptr;  // optional: one entry per item
  int item = 0;
  int record(int result) {
    if (results != nullptr && item < kSequenceItems) results[item] = result;
    ++item;
    return result;
  }
  int section(const char* name) { return record(reader.readSection(name)); }
  int bits(const char* key, std::uint32_t count, int* values, std::uint32_t stride) {
    return record(reader.readBits(key, count, values, stride));
  }
  int floats(const char* key, std::uint32_t count, float* values, std::uint32_t stride) {
    return record(reader.readFloats(key, count, values, stride));
  }
  int single(const char* key, float* value) { return record(reader.readFloat(key, value)); }
};

struct WriteItems {
  SequenceWriter& writer;
  int section(const char* name) {
    writer.writeSection(name);
    return 1;
  }
  int bits(const char* key, std::uint32_t count, const int* values, std::uint32_t stride) {
    writer.writeBits(key, count, values, stride);
    return 1;
  }
  int floats(const char* key, std::uint32_t count, const float* values, std::uint32_t stride) {
    writer.writeFloats(key, count, values, stride);
    return 1;
  }
  int single(const char* key, const float* value) {
    writer.writeFloat(key, *value);
    return 1;
  }
};

constexpr int kMaxLinkHops = 40;  // as the kernel allows when it follows links itself
constexpr std::size_t kLinkBytes = 4096;
constexpr std::size_t kTempStemBytes = 200;  // leaves room for the suffix within a 255-byte name
constexpr int kTempNameTries = 100;

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a write through `path` would reach, following symbolic links,
// also when that file does not exist yet (a dangling link is kept and its
// target created). Returns 0 or an errno value.
int followLinks(std::string path, std::string* target) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = path;
      return 0;  // a missing file or an unreachable folder shows up when the file is created
    }
    char link[kLinkBytes];
    const ssize_t length = readlink(path.c_str(), link, sizeof link);
    if (length < 0) return errno;
    if (std::size_t(length) == sizeof link) return ENAMETOOLONG;
    const std::string linked(link, std::size_t(length));
    path = linked[0] == '/' ? linked : folderOf(path) + "/" + linked;
  }
  return ELOOP;
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new hidden file beside `target`, with 0666 less the umask (the
// kernel applies it, default ACLs included). Returns the descriptor or -1.
int createTemporary(const std::string& target, std::string* tempPath) {
  const std::string stem = folderOf(target) + "/." + baseNameOf(target).substr(0, kTempStemBytes);
  static unsigned counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const unsigned long long mix = (static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL) ^
                                   (static_cast<unsigned long long>(getpid()) << 20) ^
                                   (++counter * 40503ULL);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06llx.tmp", mix & 0xFFFFFFULL);
    *tempPath = stem + suffix;
    const int fd = open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
}

// Writes the whole file through a stream; returns 0 or an errno value.
int writeWhole(std::FILE* stream) {
  SequenceWriter writer(stream);
  writeSequenceFile(writer);
  return writer.close() ? 0 : writer.errorNumber();
}

SaveOutcome failed(int error) { return {false, std::strerror(error)}; }

// Devices and pipes have no old contents to protect and cannot be renamed
// over: they are written directly.
SaveOutcome saveInPlace(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) return failed(errno);
  int error = writeWhole(stream);
  if (std::fclose(stream) != 0 && error == 0) error = errno;
  return error == 0 ? SaveOutcome{true, {}} : failed(error);
}

void syncFolder(const std::string& folder) {
  // Makes the rename itself durable; a folder that cannot be opened or synced
  // (some file systems refuse) leaves the file saved all the same.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

int readSequenceFile(SequenceReader& reader) {
  ReadItems io{reader};
  return transferItems(io);
}

int readSequenceFile(SequenceReader& reader, int (&itemResults)[kSequenceItems]) {
  ReadItems io{reader, itemResults};
  const int sound = transferItems(io);
  assert(io.item == kSequenceItems && "the layout has 28 items");
  return sound;
}

void writeSequenceFile(SequenceWriter& writer) {
  WriteItems io{writer};
  transferItems(io);
}

LoadOutcome loadSequence(const std::string& path) {
  SequenceReader reader(path);
  if (!reader.isOpen()) return {false, false, std::strerror(reader.openError())};
  const bool sound = readSequenceFile(reader) == 1;
  // A read error looks like the end of the file to the reads: the values
  // before it are kept, and the load is not sound.
  const int readError = reader.readError();
  reader.close();
  if (readError != 0) return {true, false, std::strerror(readError)};
  return {true, sound, {}};
}

SaveOutcome saveSequence(const std::string& path) {
  if (path.empty()) return failed(ENOENT);
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return failed(EISDIR);
    if (!S_ISREG(existing.st_mode)) return saveInPlace(path);
  }
  std::string target;
  if (const int error = followLinks(path, &target); error != 0) return failed(error);

  const bool replacing = stat(target.c_str(), &existing) == 0;
  // A file the user may not write stays as it is, as it would with a plain
  // overwrite; replacing it by rename would get round its permissions.
  if (replacing && access(target.c_str(), W_OK) != 0) return failed(errno);

  std::string tempPath;
  const int fd = createTemporary(target, &tempPath);
  if (fd < 0) return failed(errno);
  int error = 0;
  if (replacing) {
    if (fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
    // Keeping the owner needs privileges that a user rarely has; the group
    // often works; failing both, the file becomes the saver's own.
    if (error == 0 && (existing.st_uid != geteuid() || existing.st_gid != getegid())) {
      const bool ownerKept = fchown(fd, existing.st_uid, existing.st_gid) == 0 ||
                             fchown(fd, uid_t(-1), existing.st_gid) == 0;
      (void)ownerKept;
    }
  }
  std::FILE* stream = error == 0 ? fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    if (error == 0) error = errno;
    ::close(fd);
  } else {
    error = writeWhole(stream);
    if (error == 0 && fsync(fileno(stream)) != 0) error = errno;
    if (std::fclose(stream) != 0 && error == 0) error = errno;
  }
  if (error == 0 && std::rename(tempPath.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(tempPath.c_str());
    return failed(error);
  }
  syncFolder(folderOf(target));
  return {true, {}};
}
