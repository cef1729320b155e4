// vimbrel-render: renders the drum machine's output offline, sample for sample as playback does.
//
// The run: the signal rule first (any ending signal exits 128 + N, from start
// to exit), the options, the input, then every output checked against every
// other before anything is written, then the resave, the MIDI file, and the
// audio with the stems, rendered side by side.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/SafeReplace.h"
#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "seqfile/SequenceFile.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/MidiExport.h"
#include "tools/render/MidiInput.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderSpan.h"
#include "tools/render/Stems.h"

namespace {

constexpr int kExitCorrupt = 3;  // the .seq file is not sound; the render was made all the same
constexpr double kMaxSamples = kMaxSeconds * kSampleRate;

int fail(const std::string& message) {
  std::fprintf(stderr, "vimbrel-render: %s\n", message.c_str());
  return kExitUsage;
}

// A signal held while a file was written in place: that file has been closed
// by now, so the run ends as the signal asked.
void exitIfSignalled() {
  if (const int held = heldSignal(); held != 0) exitForSignal(held);
}

// --- Raw samples to a descriptor: "-", or a name such as /dev/stdout ---

bool writeRaw(int fd, const std::int16_t* samples, std::size_t count) {
  unsigned char bytes[kBlockSamples * 2];
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
  for (std::size_t done = 0, size = 2 * count; done < size;) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

std::string signalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal " + std::to_string(signal);
}

// --- The audio of one run: the mix and the stems, rendered side by side ---

// One audio output: raw samples to a descriptor ("-", or a name such as
// /dev/stdout), or an audio file.
class AudioSink {
 public:
  // Null, with the reason in *error, when it cannot be written; nothing is then written.
  static std::unique_ptr<AudioSink> open(const std::string& path, const RenderSpan& span,
                                         std::string* error) {
    std::unique_ptr<AudioSink> sink(new AudioSink(path));
    if (path != "-" && isSupportedAudioExtension(path)) {
      sink->file_ = AudioFileWriter::open(path, span.keptSamples, error);
      if (!sink->file_) return nullptr;
    } else if (path != "-") {
      sink->named_ = std::make_unique<SafeReplace>(path);
      if (sink->named_->error() != 0) {
        *error = "cannot write \"" + path + "\": " + std::strerror(sink->named_->error());
        return nullptr;
      }
      sink->fd_ = sink->named_->fd();
    }
    return sink;
  }

  bool write(const std::int16_t* samples, std::size_t count) {
    if (file_) return file_->write(samples, count, &error_);
    if (!writeRaw(fd_, samples, count)) {
      error_ = "writing to " + name() + " failed: " + std::strerror(errno);
      return false;
    }
    samples_ += count;
    return true;
  }

  // Completes the output and puts it in its place.
  bool finish() {
    if (file_) return file_->finish(&error_);
    if (named_ && named_->commit() != 0) {
      error_ = "writing to " + name() + " failed: " + std::strerror(named_->error());
      return false;
    }
    return true;
  }

  // An output written in place has no old version to fall back on when the
  // run stops early: it keeps what it holds, closed with a header that counts
  // it. True when it was written in place (and is now incomplete).
  bool closeShort(std::string* closeError) {
    if (file_) {
      if (!file_->inPlace()) return false;  // its temporary file is dropped
      file_->closeShort(closeError);
      return true;
    }
    if (named_ && named_->commit() != 0) *closeError = std::strerror(named_->error());
    return true;
  }

  const std::string& error() const { return error_; }
  std::uint64_t samplesWritten() const { return file_ ? file_->samplesWritten() : samples_; }
  std::string name() const { return path_ == "-" ? "standard output" : "\"" + path_ + "\""; }

 private:
  explicit AudioSink(const std::string& path) : path_(path) {}

  std::string path_;
  std::unique_ptr<AudioFileWriter> file_;
  std::unique_ptr<SafeReplace> named_;  // a descriptor by name
  int fd_ = STDOUT_FILENO;
  std::uint64_t samples_ = 0;
  std::string error_;
};

// Every output that a signal or a failure cut short is closed with what it
// holds where it was written in place; the others are dropped.
void closeShort(std::vector<std::unique_ptr<AudioSink>>& sinks, int signal) {
  for (auto& sink : sinks) {
    std::string closeError;
    if (!sink->closeShort(&closeError) || signal == 0) continue;
    std::fprintf(stderr,
                 "vimbrel-render: interrupted by %s: %s is incomplete, as it was written in "
                 "place: it holds the first %.2f s%s\n",
                 signalName(signal).c_str(), sink->name().c_str(),
                 double(sink->samplesWritten()) / 44100.0,
                 closeError.empty() ? "" : (", and closing it failed: " + closeError).c_str());
  }
}

// Renders the engines side by side, engine i into paths[i], all or nothing:
// no output is put in its place before every one is complete.
int renderAudio(const std::vector<std::string>& paths, const std::vector<Engine*>& engines,
                const RenderSpan& span, const std::vector<Stroke>& strokes) {
  std::vector<std::unique_ptr<AudioSink>> sinks;
  for (const std::string& path : paths) {
    std::string error;
    auto sink = AudioSink::open(path, span, &error);
    if (!sink) return fail(error);
    sinks.push_back(std::move(sink));
  }
  std::size_t failed = 0;
  const bool written =
      renderSpans(span, engines, [&](std::size_t i, const std::int16_t* samples, std::size_t n) {
        if (heldSignal() != 0) return false;
        if (sinks[i]->write(samples, n)) return true;
        failed = i;
        return false;
      }, strokes);
  if (const int held = heldSignal(); held != 0) {
    closeShort(sinks, held);
    exitForSignal(held);
  }
  if (!written) {
    const std::string error = sinks[failed]->error();
    closeShort(sinks, 0);
    return fail(error);
  }
  for (auto& sink : sinks)
    if (!sink->finish()) return fail(sink->error());
  return 0;
}

// The stems' folder is made when it is missing (its parent must exist).
int makeStemFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 0;
    return fail("cannot write the stems into \"" + folder + "\": " + std::strerror(ENOTDIR));
  }
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
    return fail("cannot make the stems' folder \"" + folder + "\": " + std::strerror(errno));
  return 0;
}

// --- MIDI ---

int exportMidi(const std::string& path, const RenderSpan& span) {
  const MidiTempo tempo = midiTempo(Master.bpm);
  if (tempo.clamped)
    std::fprintf(stderr,
                 "vimbrel-render: a MIDI file holds no tempo slower than about 3.58 bpm, so "
                 "\"%s\" is written at that tempo\n",
                 path.c_str());
  std::string error;
  if (!writeWholeFile(path, patternMidiFile(span, tempo.microsecondsPerQuarter), &error))
    return fail(error);
  return 0;
}

// --- The .seq input and the resave ---

// "-" is the standard stream for every file the tool reads or writes.
LoadOutcome loadFrom(const std::string& path) {
  if (path != "-") return loadSequence(path);
  SequenceReader reader{SequenceReader::StandardInput{}};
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
  if (!outcome.opened || !outcome.error.empty())
    return fail("cannot read \"" + path + "\": " + outcome.error);
  if (outcome.stoppedEarly != 0)
    std::fprintf(stderr, "vimbrel-render: stopped reading \"%s\": %s\n", path.c_str(),
                 outcome.stoppedEarly == EFBIG ? "it goes on past 4 MiB, and a .seq file is ~1 KB"
                                               : "nothing more came within a second");
  if (outcome.sound) return -1;
  std::fputs("Looks like that file is corrupt.\n", stderr);
  return kExitCorrupt;
}

// --- Every output apart from every other ---

struct NamedOutput {
  std::string path;
  WriteTarget target;
};

// Refuses, before anything is written, two outputs that reach one file
// (whatever their names: links, hard links, "./", the standard output by
// name), or an output that cannot be written at all (a link that the kernel
// would not follow). Files in a stems' folder that does not exist yet are
// new and apart from everything. The loaded file may be resaved over itself
// (that normalises it), but no other output may take its place.
int checkOutputsApart(const std::vector<std::string>& paths, const std::string& input,
                      const std::string& resave) {
  struct stat loaded {};
  const bool hasInput = !input.empty() && input != "-" && stat(input.c_str(), &loaded) == 0;
  std::vector<NamedOutput> outputs;
  for (const std::string& path : paths) {
    NamedOutput output{path, {}};
    const int failed = path == "-" ? findDescriptorTarget(STDOUT_FILENO, &output.target)
                                   : findWriteTarget(path, &output.target);
    if (failed == ENOENT) continue;  // in a folder yet to be made, or reported when written
    if (failed != 0) return fail("cannot write \"" + path + "\": " + std::strerror(failed));
    for (const NamedOutput& earlier : outputs)
      if (sameFile(earlier.target, output.target))
        return usageError("\"" + earlier.path + "\" and \"" + path +
                          "\" are one file: give each output its own");
    if (hasInput && path != resave && output.target.newName.empty() &&
        output.target.device == loaded.st_dev && output.target.inode == loaded.st_ino &&
        !output.target.discards)
      return usageError("\"" + path + "\" is the file loaded, \"" + input +
                        "\": give the output another name");
    outputs.push_back(output);
  }
  return 0;
}

std::string stemExtension(const std::string& output) {
  if (output.empty() || output == "-" || !isSupportedAudioExtension(output)) return "wav";
  return output.substr(output.find_last_of('.') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  guardSignalsForWholeRun();
  RenderOptions options;
  const int status = parseOptions(argc, argv, &options);
  if (status >= 0) return status;
  if (!options.output.empty() && options.output != "-" &&
      !isSupportedAudioExtension(options.output)) {
    WriteTarget target;
    if (findWriteTarget(options.output, &target) != 0 || target.descriptor < 0)
      return usageError("cannot tell the audio format of \"" + options.output +
                        "\": use .wav, .flac or .ogg, or - for raw samples");
  }
  applyStartupDefaults();
  int loadStatus = -1;
  if (!options.input.empty()) {
    loadStatus = loadInput(options.input);
    if (loadStatus == kExitUsage) return kExitUsage;
  }
  std::vector<Stroke> strokes;
  if (!options.midiIn.empty()) {
    std::string error;
    if (!readMidiStrokes(options.midiIn, &strokes, &error)) return usageError(error);
  }
  const RenderSpan span =
      options.loops != 0 ? loopSpan(options.loops) : plainSpan(options.blocks * kBlockSamples);
  if (options.loops != 0 && double(span.keptSamples) > kMaxSamples)
    return usageError(std::to_string(options.loops) + " loops of the pattern would last " +
                      "longer than a day at its tempo");
  if (!options.midi.empty() && span.stepCount > kMidiMaxSteps)
    return usageError("the MIDI file would hold more than " + std::to_string(kMidiMaxSteps) +
                      " steps: give a shorter length");
  const std::vector<Stem> stems =
      options.stems.empty()
          ? std::vector<Stem>{}
          : plannedStems(globalEngine, options.stems, stemExtension(options.output));
  std::vector<std::string> outputs;
  for (const std::string* path : {&options.resave, &options.midi, &options.output})
    if (!path->empty()) outputs.push_back(*path);
  for (const Stem& stem : stems) outputs.push_back(stem.path);
  if (options.resave == "-" && options.output == "-")
    return usageError("--output - and --resave - cannot both take the standard output");
  if (const int apart = checkOutputsApart(outputs, options.input, options.resave); apart != 0)
    return apart;
  if (!options.stems.empty())
    if (const int made = makeStemFolder(options.stems); made != 0) return made;

  if (!options.resave.empty()) {
    const SaveOutcome saved = saveTo(options.resave);
    if (!saved.saved) return fail("cannot save \"" + options.resave + "\": " + saved.error);
    exitIfSignalled();
  }
  if (!options.midi.empty()) {
    if (const int exported = exportMidi(options.midi, span); exported != 0) return exported;
    exitIfSignalled();
  }
  // The mix is the drum machine's engine itself; each stem a copy of it
  // beside it, with its own track alone.
  std::vector<std::string> audio;
  std::vector<Engine*> engines;
  std::vector<std::unique_ptr<Engine>> alone;
  if (!options.output.empty()) {
    audio.push_back(options.output);
    engines.push_back(&globalEngine);
  }
  for (const Stem& stem : stems) {
    alone.push_back(engineAlone(globalEngine, stem.track));
    audio.push_back(stem.path);
    engines.push_back(alone.back().get());
  }
  if (!audio.empty())
    if (const int rendered = renderAudio(audio, engines, span, strokes); rendered != 0)
      return rendered;
  return loadStatus == kExitCorrupt ? kExitCorrupt : 0;
}
