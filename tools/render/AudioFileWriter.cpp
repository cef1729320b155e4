// Writes 44 100 Hz mono 16-bit audio to a file whose format follows its extension, all or nothing.
#include "tools/render/AudioFileWriter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
int formatForPath(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return 0;
}
}  // namespace

struct AudioFileWriter::State {
  std::string path;
  std::string tempPath;
  SNDFILE* file = nullptr;
  bool finished = false;
};

bool isSupportedAudioExtension(const std::string& path) { return formatForPath(path) != 0; }

std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const std::string& path,
                                                       std::string* error) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = formatForPath(path);
  if (info.format == 0 || !sf_format_check(&info)) {
    *error = "cannot tell the audio format of \"" + path +
             "\": use .wav, .flac or .ogg, or - for raw samples";
    return nullptr;
  }
  std::vector<char> tempName(path.begin(), path.end());
  const char suffix[] = ".partial-XXXXXX";
  tempName.insert(tempName.end(), suffix, suffix + sizeof suffix);
  const int fd = mkstemp(tempName.data());
  if (fd < 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return nullptr;
  }
  // mkstemp creates the file private to the user; a rendered file is as readable as any other.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter);
  writer->state_ = std::make_unique<State>();
  writer->state_->path = path;
  writer->state_->tempPath = tempName.data();
  writer->state_->file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (writer->state_->file == nullptr) {
    *error = "cannot write \"" + path + "\": " + sf_strerror(nullptr);
    ::close(fd);
    return nullptr;  // the destructor removes the temporary file
  }
  return writer;
}

AudioFileWriter::~AudioFileWriter() {
  if (!state_) return;
  if (state_->file != nullptr) sf_close(state_->file);
  if (!state_->finished) std::remove(state_->tempPath.c_str());
}

bool AudioFileWriter::write(const std::int16_t* samples, std::size_t count, std::string* error) {
  const sf_count_t written = sf_write_short(state_->file, samples, sf_count_t(count));
  if (written != sf_count_t(count)) {
    *error = "writing \"" + state_->path + "\" failed: " + sf_strerror(state_->file);
    return false;
  }
  return true;
}

bool AudioFileWriter::finish(std::string* error) {
  sf_write_sync(state_->file);
  const int closed = sf_close(state_->file);
  state_->file = nullptr;
  if (closed != 0) {
    *error = "writing \"" + state_->path + "\" failed: " + sf_error_number(closed);
    return false;
  }
  if (std::rename(state_->tempPath.c_str(), state_->path.c_str()) != 0) {
    *error = "cannot write \"" + state_->path + "\": " + std::strerror(errno);
    return false;
  }
  state_->finished = true;
  return true;
}
