// Writes 44 100 Hz mono 16-bit audio to a file whose format follows its extension, all or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class AudioFileWriter {
 public:
  // Opens a temporary file beside `path`; the file at `path` itself is only
  // replaced by finish(). Extensions: .wav (16-bit PCM), .flac, .ogg (Vorbis).
  // On failure returns null and sets *error to a sentence for the user.
  static std::unique_ptr<AudioFileWriter> open(const std::string& path, std::string* error);
  ~AudioFileWriter();  // removes the temporary file unless finish() succeeded

  bool write(const std::int16_t* samples, std::size_t count, std::string* error);
  // Flushes and closes the temporary file, then moves it over `path`.
  bool finish(std::string* error);

 private:
  AudioFileWriter() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// True when the extension of `path` names a format that AudioFileWriter writes.
bool isSupportedAudioExtension(const std::string& path);
