// Writes 44 100 Hz mono 16-bit audio to a file whose format follows its extension, all or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/SafeReplace.h"

class AudioFileWriter {
 public:
  // Gets ready to replace the file at `path` through SafeReplace
  // (common/SafeReplace.h): the file itself changes only in finish(), and
  // nothing is left behind on a failure or an interrupt. Extensions: .wav
  // (16-bit PCM), .flac, .ogg (Vorbis). `samples` is how many will be
  // written: a WAV too long for the plain format's 32-bit sizes is written as
  // RF64, which players read as WAV. WAV and FLAC need a file they can seek
  // in: a pipe or FIFO is refused before anything is written. On failure
  // returns null and sets *error to a sentence for the user, with the
  // system's reason.
  static std::unique_ptr<AudioFileWriter> open(const std::string& path, std::uint64_t samples,
                                               std::string* error);
  // The same into a place found before; `path` names it in messages.
  static std::unique_ptr<AudioFileWriter> open(const std::string& path, OutputPlace&& place,
                                               std::uint64_t samples, std::string* error);
  ~AudioFileWriter();  // drops the new file unless finish() succeeded

  bool write(const std::int16_t* samples, std::size_t count, std::string* error);
  // Completes the file and puts it in the place of `path`: complete(), then commit().
  bool finish(std::string* error);
  // Writes its header, flushes it to the disk and closes it; only the rename is left.
  bool complete(std::string* error);
  // Puts the completed file in its place.
  bool commit(std::string* error);
  // For a file written in place (see inPlace()) that ends early, after a
  // failed write or an interrupt: closes it with a header that counts what it
  // holds. False when that close itself failed.
  bool closeShort(std::string* error);

  std::uint64_t samplesWritten() const;
  // True when the file is written in place (SafeReplace::inPlace()): a
  // device, a descriptor, or a file whose folder takes no new one, whose old
  // contents are gone, so that an unfinished render leaves it short.
  bool inPlace() const;

 private:
  AudioFileWriter() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// True when the extension of `path` names a format that AudioFileWriter writes.
bool isSupportedAudioExtension(const std::string& path);

// The libsndfile format that `samples` samples are written in to `path`, or 0
// when the extension names none.
int audioFileFormat(const std::string& path, std::uint64_t samples);
