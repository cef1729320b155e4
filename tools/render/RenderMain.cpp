// vimbrel-render: renders the drum machine's output offline, sample for sample as playback does.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "seqfile/SequenceFile.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/MidiExport.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderSpan.h"

namespace {

// Runs the render tool from command line to exit status. Start-up defaults go into the engine's
// global state first, the .seq file is loaded over them, and the span of steps and samples is
// worked out from the result. That one span then drives both the MIDI export and the audio, so
// they cover the same time. Helpers print their own error and return an exit status, which main
// passes on at once. An unsound input does not stop the run; it only changes the final status.
constexpr int kExitCorrupt = 3;  // the .seq file is not sound; the render was made all the same
constexpr double kMaxSamples = kMaxSeconds * kSampleRate;

// Splits the samples into low byte then high byte by hand, so the output is little-endian on any
// host: -2 becomes FE FF. The buffer holds one block, so count must not exceed kBlockSamples.
bool writeRaw(std::FILE* out, const std::int16_t* samples, std::size_t count) {
  unsigned char bytes[kBlockSamples * 2];
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
  return std::fwrite(bytes, 2, count, out) == count;
}

int renderToStdout(const RenderSpan& span) {
  const bool written = renderSpan(span, [](const std::int16_t* samples, std::size_t count) {
    return writeRaw(stdout, samples, count);
  });
  if (!written) {
    std::fprintf(stderr, "vimbrel-render: writing to standard output failed\n");
    return kExitUsage;
  }
  // stdout is buffered, so a full disk or closed pipe may show up only when the last bytes are
  // flushed.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "vimbrel-render: writing to standard output failed\n");
    return kExitUsage;
  }
  return 0;
}

int renderToFile(const std::string& path, const RenderSpan& span) {
  std::string error;
  // The sample count has to be known here, because it decides between a plain WAV and RF64 before
  // the header is written.
  auto writer = AudioFileWriter::open(path, span.keptSamples, &error);
  if (!writer) {
    std::fprintf(stderr, "vimbrel-render: %s\n", error.c_str());
    return kExitUsage;
  }
  const bool written = renderSpan(span, [&](const std::int16_t* samples, std::size_t count) {
    return writer->write(samples, count, &error);
  });
  // Returning without finish() lets the writer's destructor drop the new file.
  if (!written) {
    std::fprintf(stderr, "vimbrel-render: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!writer->finish(&error)) {
    std::fprintf(stderr, "vimbrel-render: %s\n", error.c_str());
    return kExitUsage;
  }
  return 0;
}

int exportMidi(const std::string& path, const RenderSpan& span) {
  const MidiTempo tempo = midiTempo(Master.bpm);
  if (tempo.clamped)
    std::fprintf(stderr,
                 "vimbrel-render: a MIDI file holds no tempo slower than about 3.58 bpm, so "
                 "\"%s\" is written at that tempo\n",
                 path.c_str());
  std::string error;
  // Uses the tempo even when it was clamped, so the notes keep their ticks and merely play faster
  // than the audio.
  if (!writeWholeFile(path, patternMidiFile(span, tempo.microsecondsPerQuarter), &error)) {
    std::fprintf(stderr, "vimbrel-render: %s\n", error.c_str());
    return kExitUsage;
  }
  return 0;
}

// "-" is the standard stream for every file the tool reads or writes.
LoadOutcome loadFrom(const std::string& path) {
  if (path != "-") return loadSequence(path);
  SequenceReader reader(stdin);
  return readSequence(reader);
}

SaveOutcome saveTo(const std::string& path) {
  if (path != "-") return saveSequence(path);
  const std::string text = sequenceFileText();
  // The flush is part of the test, as buffered text has not yet been written; errno is read only
  // when one of the two calls failed.
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  return {written, written ? "" : std::strerror(errno)};
}

// Loads the file over the start-up state as the Load command does. Returns -1
// when it is sound, kExitCorrupt when not (every value read is kept), or
// kExitUsage when it cannot be read at all.
int loadInput(const std::string& path) {
  const LoadOutcome outcome = loadFrom(path);
  if (!outcome.opened || !outcome.error.empty()) {
    std::fprintf(stderr, "vimbrel-render: cannot read \"%s\": %s\n", path.c_str(),
                 outcome.error.c_str());
    return kExitUsage;
  }
  // Stopping early is reported but does not decide the result: what was read is kept, and
  // outcome.sound settles the status.
  if (outcome.stoppedEarly != 0)
    std::fprintf(stderr, "vimbrel-render: stopped reading \"%s\": %s\n", path.c_str(),
                 outcome.stoppedEarly == EFBIG ? "it goes on past 4 MiB, and a .seq file is ~1 KB"
                                               : "nothing more came within a second");
  if (outcome.sound) return -1;
  std::fputs("Looks like that file is corrupt.\n", stderr);
  return kExitCorrupt;
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  const int status = parseOptions(argc, argv, &options);
  if (status >= 0) return status;
  // Tested before anything is loaded or written. "-" has no extension, so it must be let through
  // by name.
  if (!options.output.empty() && options.output != "-" &&
      !isSupportedAudioExtension(options.output))
    return usageError("cannot tell the audio format of \"" + options.output +
                      "\": use .wav, .flac or .ogg, or - for raw samples");
  applyStartupDefaults();
  int loadStatus = -1;
  if (!options.input.empty()) {
    loadStatus = loadInput(options.input);
    if (loadStatus == kExitUsage) return kExitUsage;
  }
  // Comes after loading, since the length of a loop depends on the tempo in force.
  const RenderSpan span =
      options.loops != 0 ? loopSpan(options.loops) : plainSpan(options.blocks * kBlockSamples);
  // parseOptions already holds plain lengths to a day, but a loop count can be judged only with
  // the tempo. At 5 000 samples a step a cycle is 160 000 samples, so 23 814 loops fill the day
  // exactly and pass, while 23 815 are refused.
  if (options.loops != 0 && double(span.keptSamples) > kMaxSamples)
    return usageError(std::to_string(options.loops) + " loops of the pattern would last " +
                      "longer than a day at its tempo");
  if (!options.midi.empty() && span.stepCount > kMidiMaxSteps)
    return usageError("the MIDI file would hold more than " + std::to_string(kMidiMaxSteps) +
                      " steps: give a shorter length");
  if (!options.resave.empty()) {
    // The text and the samples would run together in one stream; this is refused before either is
    // written.
    if (options.resave == "-" && options.output == "-")
      return usageError("--output - and --resave - cannot both take the standard output");
    const SaveOutcome saved = saveTo(options.resave);
    if (!saved.saved) {
      std::fprintf(stderr, "vimbrel-render: cannot save \"%s\": %s\n", options.resave.c_str(),
                   saved.error.c_str());
      return kExitUsage;
    }
  }
  if (!options.midi.empty()) {
    const int exported = exportMidi(options.midi, span);
    if (exported != 0) return exported;
  }
  if (!options.output.empty()) {
    const int rendered =
        options.output == "-" ? renderToStdout(span) : renderToFile(options.output, span);
    if (rendered != 0) return rendered;
  }
  // Status 3 is given only once the requested outputs have succeeded; a failed write has already
  // returned its own status.
  return loadStatus == kExitCorrupt ? kExitCorrupt : 0;
}
