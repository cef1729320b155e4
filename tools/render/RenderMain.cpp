// vimbrel-render: renders the drum machine's output offline, sample for sample as playback does.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "tools/render/AudioFileWriter.h"

namespace {

constexpr int kExitUsage = 2;
constexpr double kBlocksPerSecond = 20.0;
constexpr double kMaxSeconds = 24.0 * 3600.0;  // a day: beyond that a typo is likelier than a wish

const char kUsage[] =
    "Usage: vimbrel-render [options] --output PATH\n"
    "Renders the drum machine's output as it sounds right after start-up.\n"
    "\n"
    "  --seconds S    length in seconds, rounded up to whole 1/20 s blocks (default 10)\n"
    "  --blocks N     length in blocks of 2 205 samples\n"
    "  --output PATH  where to write: .wav (16-bit PCM), .flac or .ogg, or - for raw\n"
    "                 signed 16-bit little-endian mono samples at 44 100 Hz on stdout\n"
    "  --help         this text\n";

struct Options {
  std::uint64_t blocks = 200;
  std::string output;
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
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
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
    } else {
      return usageError("unknown argument \"" + arg + "\"");
    }
  }
  if (options->output.empty()) return usageError("--output is required");
  return -1;
}

// The state the drum machine has once its window is up, before anything is touched.
void applyStartupState() {
  writeDefaultPattern();
  setBassDrumStartValues();
}

// Renders the next block exactly as the output scheduler does and copies it out.
void renderNextBlock(std::int16_t* block) {
  refreshVoiceRates();
  renderBlock();
  copyRingSlot((renderedBlocks - 1) % kRingSlots, block);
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
  auto writer = AudioFileWriter::open(path, &error);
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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int status = parseOptions(argc, argv, &options);
  if (status >= 0) return status;
  if (options.output != "-" && !isSupportedAudioExtension(options.output))
    return usageError("cannot tell the audio format of \"" + options.output +
                      "\": use .wav, .flac or .ogg, or - for raw samples");
  applyStartupState();
  return options.output == "-" ? renderToStdout(options.blocks)
                               : renderToFile(options.output, options.blocks);
}
