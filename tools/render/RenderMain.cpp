// vimbrel-render: renders the drum machine's output offline, sample for sample as playback does.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "seqfile/SequenceFile.h"
#include "tools/render/AudioFileWriter.h"

namespace {

constexpr int kExitUsage = 2;    // bad arguments, or a file that cannot be read or written
constexpr int kExitCorrupt = 3;  // the .seq file is not sound; the render was made all the same
constexpr double kBlocksPerSecond = 20.0;
constexpr double kMaxSeconds = 24.0 * 3600.0;  // a day: beyond that a typo is likelier than a wish

const char kUsage[] =
    "Usage: vimbrel-render [options] [FILE.seq]\n"
    "Renders the drum machine's output as it sounds right after start-up, or right\n"
    "after loading FILE.seq with the Load command.\n"
    "\n"
    "  --seconds S    length in seconds, rounded up to whole 1/20 s blocks (default 10)\n"
    "  --blocks N     length in blocks of 2 205 samples\n"
    "  --output PATH  where to write: .wav (16-bit PCM), .flac or .ogg, or - for raw\n"
    "                 signed 16-bit little-endian mono samples at 44 100 Hz on stdout\n"
    "  --resave PATH  also write the state after loading as a .seq file, as the Save\n"
    "                 command does; with it, --output may be left out\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 done; 2 bad arguments, or a file that cannot be read or written;\n"
    "3 FILE.seq is not sound (\"Looks like that file is corrupt.\" on stderr): every\n"
    "value that could be read is applied and the render made all the same.\n";

struct Options {
  std::uint64_t blocks = 200;
  std::string output;
  std::string input;   // the .seq file to load, if any
  std::string resave;  // where to save the loaded state, if anywhere
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "vimbrel-render: %s\n(vimbrel-render --help shows the options)\n",
               message.c_str());
  return kExitUsage;
}

template <typename Number>
bool parseNumber(const char* text, Number* value) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, *value);
  return ec == std::errc() && ptr == end && ptr != text;
}

// Returns -1 to go on, otherwise the exit status.
int parseOptions(int argc, char** argv, Options* options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!options->input.empty())
        return usageError("only one FILE.seq can be loaded, \"" + options->input + "\" and \"" +
                          arg + "\" were given");
      if (arg.empty()) return usageError("the FILE.seq name is empty");
      options->input = arg;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--seconds") {
      double seconds = 0;
      if (!hasValue || !parseNumber(argv[++i], &seconds) || !(seconds >= 0) ||
          seconds > kMaxSeconds)
        return usageError("--seconds takes a number of seconds from 0 to 86400");
      options->blocks = std::uint64_t(std::ceil(seconds * kBlocksPerSecond));
    } else if (arg == "--blocks") {
      std::uint64_t blocks = 0;
      if (!hasValue || !parseNumber(argv[++i], &blocks) ||
          double(blocks) > kMaxSeconds * kBlocksPerSecond)
        return usageError("--blocks takes a whole number of blocks from 0 to 1728000");
      options->blocks = blocks;
    } else if (arg == "--output" || arg == "-o") {
      if (!hasValue || argv[i + 1][0] == '\0') return usageError("--output takes a path, or -");
      options->output = argv[++i];
    } else if (arg == "--resave") {
      if (!hasValue || argv[i + 1][0] == '\0') return usageError("--resave takes a path");
      options->resave = argv[++i];
    } else {
      return usageError("unknown argument \"" + arg + "\"");
    }
  }
  if (options->output.empty() && options->resave.empty())
    return usageError("--output is required (or --resave)");
  return -1;
}

bool writeRaw(std::FILE* out, const std::int16_t* samples, std::size_t count) {
  unsigned char bytes[kBlockSamples * 2];
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
  return std::fwrite(bytes, 2, count, out) == count;
}

int renderToStdout(std::uint64_t blocks) {
  std::int16_t block[kBlockSamples];
  for (std::uint64_t b = 0; b < blocks; ++b) {
    renderNextBlock(block);
    if (!writeRaw(stdout, block, kBlockSamples)) {
      std::fprintf(stderr, "vimbrel-render: writing to standard output failed\n");
      return kExitUsage;
    }
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "vimbrel-render: writing to standard output failed\n");
    return kExitUsage;
  }
  return 0;
}

int renderToFile(const std::string& path, std::uint64_t blocks) {
  std::string error;
  auto writer = AudioFileWriter::open(path, blocks * kBlockSamples, &error);
  if (!writer) {
    std::fprintf(stderr, "vimbrel-render: %s\n", error.c_str());
    return kExitUsage;
  }
  std::int16_t block[kBlockSamples];
  for (std::uint64_t b = 0; b < blocks; ++b) {
    renderNextBlock(block);
    if (!writer->write(block, kBlockSamples, &error)) {
      std::fprintf(stderr, "vimbrel-render: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  if (!writer->finish(&error)) {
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
  Options options;
  const int status = parseOptions(argc, argv, &options);
  if (status >= 0) return status;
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
  if (!options.resave.empty()) {
    if (options.resave == "-" && options.output == "-")
      return usageError("--output - and --resave - cannot both take the standard output");
    const SaveOutcome saved = saveTo(options.resave);
    if (!saved.saved) {
      std::fprintf(stderr, "vimbrel-render: cannot save \"%s\": %s\n", options.resave.c_str(),
                   saved.error.c_str());
      return kExitUsage;
    }
  }
  if (!options.output.empty()) {
    const int rendered = options.output == "-" ? renderToStdout(options.blocks)
                                               : renderToFile(options.output, options.blocks);
    if (rendered != 0) return rendered;
  }
  return loadStatus == kExitCorrupt ? kExitCorrupt : 0;
}
