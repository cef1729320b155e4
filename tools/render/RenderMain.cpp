// vimbrel-render: renders the drum machine's output offline, sample for sample as playback does.
//
// The run: the signal rule first (any ending signal exits 128 + N, from start
// to exit), the options, the input, then every output found once and checked
// against every other before anything is written or made, then the resave and
// the MIDI file written beside their targets, the audio with the stems
// rendered side by side, and only then, every output complete, each put in
// its place.
#include <fcntl.h>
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

// Runs the render tool from command line to exit status. Start-up defaults go into the engine's
// global state first, the .seq file is loaded over them, and the span of steps and samples is
// worked out from the result. That one span then drives both the MIDI export and the audio, so
// they cover the same time. Helpers print their own error and return an exit status, which main
// passes on at once. An unsound input does not stop the run; it only changes the final status.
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
  static std::unique_ptr<AudioSink> open(const std::string& path, OutputPlace&& place,
                                         const RenderSpan& span, std::string* error) {
    std::unique_ptr<AudioSink> sink(new AudioSink(path));
    if (path != "-" && isSupportedAudioExtension(path)) {
      sink->file_ = AudioFileWriter::open(path, std::move(place), span.keptSamples, error);
      if (!sink->file_) return nullptr;
    } else if (path != "-") {
      sink->named_ = std::make_unique<SafeReplace>(std::move(place));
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

  // Completes the output, flushed to the disk; only putting it in its place is left.
  bool complete() {
    if (file_) return file_->complete(&error_);
    if (named_ && named_->complete() != 0) {
      error_ = "writing to " + name() + " failed: " + std::strerror(named_->error());
      return false;
    }
    return true;
  }
  // Puts the completed output in its place.
  bool commit() {
    if (file_) return file_->commit(&error_);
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

// A stem plays its own track alone: a controller that turns another track on
// would bring that track into the stem, so its map leaves the other tracks'
// enables alone (they sound in their own stems and in the mix).
MidiMap mapForStem(const MidiMap& map, int track) {
  MidiMap own = map;
  for (int t = 0; t < kTracks; ++t) {
    MidiTarget enable;
    if (t != track && midiTargetNamed("master" + std::to_string(t), &enable)) own.forget(enable);
  }
  return own;
}

// Renders the engines side by side, engine i into paths[i] (found before as
// places[i]), each output completed but none put in its place: the caller
// does that once every output of the run is complete.
int renderAudio(const std::vector<std::string>& paths, std::vector<OutputPlace>& places,
                const std::vector<Engine*>& engines, const RenderSpan& span,
                std::vector<std::unique_ptr<AudioSink>>* sinks,
                const std::vector<Stroke>& strokes, const std::vector<TimedMidi>& messages,
                const std::vector<MidiMap>* maps) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string error;
    auto sink = AudioSink::open(paths[i], std::move(places[i]), span, &error);
    if (!sink) return fail(error);
    sinks->push_back(std::move(sink));
  }
  std::size_t failed = 0;
  const auto write = [&](std::size_t i, const std::int16_t* samples, std::size_t n) {
    if (heldSignal() != 0) return false;
    if ((*sinks)[i]->write(samples, n)) return true;
    failed = i;
    return false;
  };
  const bool written = maps != nullptr ? renderSpans(span, engines, write, messages, *maps)
                                      : renderSpans(span, engines, write, strokes);
  if (const int held = heldSignal(); held != 0) {
    closeShort(*sinks, held);
    exitForSignal(held);
  }
  if (!written) {
    const std::string error = (*sinks)[failed]->error();
    closeShort(*sinks, 0);
    return fail(error);
  }
  for (auto& sink : *sinks)
    if (!sink->complete()) return fail(sink->error());
  return 0;
}

// The stems' folder as the run will write into it: open when it is there,
// else to be made (its parent must exist), in *toMake.
int findStemFolder(std::string folder, OutputPlace* place, FolderToMake* toMake, bool* missing) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  auto refuse = [&](int error) {
    return fail("cannot write the stems into \"" + folder + "\": " + std::strerror(error));
  };
  if (const int failed = findOutputPlace(folder, place); failed != 0) return refuse(failed);
  if (place->descriptor >= 0) return refuse(ENOTDIR);
  struct stat info {};
  if (fstatat(place->folder.get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    *missing = false;
    return S_ISDIR(info.st_mode) ? 0 : refuse(ENOTDIR);
  }
  if (errno != ENOENT || fstat(place->folder.get(), &info) != 0) return refuse(errno);
  *missing = true;
  *toMake = {info.st_dev, info.st_ino, place->name};
  return 0;
}

// --- MIDI and the resave: whole files in memory ---

// A file whose bytes are ready before the audio: written beside its target at
// once, or, where it must be written in place, only once the audio is done.
class WholeFile {
 public:
  WholeFile(std::string path, std::string bytes, OutputPlace&& place, std::string failure)
      : path_(std::move(path)), bytes_(std::move(bytes)), failure_(std::move(failure)) {
    if (path_ == "-") return;  // the standard output, at the end
    file_ = std::make_unique<SafeReplace>(std::move(place));
    if (file_->error() == 0 && !file_->inPlace()) write();
  }
  // 0, or the exit status after saying what failed.
  int opened() const { return !file_ || file_->error() == 0 ? 0 : report(); }
  // Writes what was left for the end and puts the file in its place.
  int commit() {
    if (path_ == "-") {
      const bool written = std::fwrite(bytes_.data(), 1, bytes_.size(), stdout) == bytes_.size() &&
                           std::fflush(stdout) == 0;
      return written ? 0 : fail(failure_ + " \"" + path_ + "\": " + std::strerror(errno));
    }
    if (file_->inPlace()) write();
    return file_->commit() == 0 ? 0 : report();
  }

 private:
  void write() {
    file_->writeAll(bytes_.data(), bytes_.size());
    file_->complete();
    exitIfSignalled();  // a held signal: the file written in place is closed by now
  }
  int report() const {
    return fail(failure_ + " \"" + path_ + "\": " + std::strerror(file_->error()) +
                (file_->oldFileAtRisk() ? " (it was written in place and may now be incomplete)"
                                        : ""));
  }

  std::string path_;
  std::string bytes_;
  std::string failure_;
  std::unique_ptr<SafeReplace> file_;
};

// --- The .seq input and the resave ---

// "-" is the standard stream for every file the tool reads or writes.
LoadOutcome loadFrom(const std::string& path) {
  if (path != "-") return loadSequence(path);
  SequenceReader reader{SequenceReader::StandardInput{}};
  return readSequence(reader);
}

// The input as its messages name it.
std::string inputName(const std::string& path) {
  return path == "-" ? "the standard input" : "\"" + path + "\"";
}

// Loads the file over the start-up state as the Load command does. Returns -1
// when it is sound, kExitCorrupt when not (every value read is kept), or
// kExitUsage when it cannot be read at all.
int loadInput(const std::string& path) {
  const LoadOutcome outcome = loadFrom(path);
  if (!outcome.opened || !outcome.error.empty())
    return fail("cannot read " + inputName(path) + ": " + outcome.error);
  if (outcome.stoppedEarly != 0)
    std::fprintf(stderr, "vimbrel-render: stopped reading %s: %s\n", inputName(path).c_str(),
                 outcome.stoppedEarly == EFBIG ? "it goes on past 4 MiB, and a .seq file is ~1 KB"
                                               : "nothing more came within a second");
  if (const std::string names = valuesNotFinite(globalEngine); !names.empty())
    std::fprintf(stderr, "vimbrel-render: %s\n", notNumbersSentence(path, names).c_str());
  if (outcome.sound) return -1;
  std::fprintf(stderr, "vimbrel-render: %s: Looks like that file is corrupt.\n",
               inputName(path).c_str());
  return kExitCorrupt;
}

// --- Every output apart from every other ---

// Finds every output's place, once: paths[i] into (*places)[i]. Refuses,
// before anything is written or made, an output that cannot be written at
// all (a missing folder, a link that no other user may have planted), and two
// outputs that reach one file, whatever their names (links, hard links, "./",
// "..", the standard output by name), also in a stems' folder yet to be made.
// The loaded file may be resaved over itself (that normalises it), but no
// other output may take its place.
int findOutputsApart(const std::vector<std::string>& paths, const std::string& input,
                     const std::string& resave, const FolderToMake* toMake,
                     std::vector<OutputPlace>* places) {
  struct stat loaded {};
  const bool hasInput = !input.empty() && input != "-" && stat(input.c_str(), &loaded) == 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    OutputPlace& place = (*places)[i];
    const int failed = path == "-" ? findDescriptorTarget(STDOUT_FILENO, &place.target)
                                   : findOutputPlace(path, &place, toMake);
    if (path == "-") place.descriptor = STDOUT_FILENO;
    if (failed != 0) return fail("cannot write \"" + path + "\": " + std::strerror(failed));
    // A folder is no file to write, also the stems' folder that the run will make.
    struct stat info {};
    const WriteTarget& target = place.target;
    const bool folder = (place.descriptor < 0 && !place.inFolderToMake &&
                         fstatat(place.folder.get(), place.name.c_str(), &info,
                                 AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) ||
                        (toMake != nullptr && target.newFolder.empty() &&
                         target.newName == toMake->name && target.device == toMake->parentDevice &&
                         target.inode == toMake->parentInode);
    if (folder) return fail("cannot write \"" + path + "\": " + std::strerror(EISDIR));
    for (std::size_t j = 0; j < i; ++j)
      if (sameFile((*places)[j].target, place.target))
        return usageError("\"" + paths[j] + "\" and \"" + path +
                          "\" are one file: give each output its own");
    if (hasInput && path != resave && place.target.newName.empty() &&
        place.target.device == loaded.st_dev && place.target.inode == loaded.st_ino &&
        !place.target.discards)
      return usageError("\"" + path + "\" is the file loaded, \"" + input +
                        "\": give the output another name");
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
  // As a host's roll from a stop at the pattern's top: the clock enters step
  // 1 with the first sample and fires its triggers.
  if (options.fromTop) beginStepAtNextSample(globalEngine, 0);
  std::vector<Stroke> strokes;
  std::vector<TimedMidi> messages;
  MidiMap map;
  if (!options.midiMap.empty()) {
    std::string error;
    if (!readMidiMapFile(options.midiMap, &map, &error)) return usageError(error);
    if (!readMidiMessages(options.midiIn, &messages, &error)) return usageError(error);
  } else if (!options.midiIn.empty()) {
    std::string error;
    if (!readMidiStrokes(options.midiIn, &strokes, &error)) return usageError(error);
  }
  const RenderSpan span =
      options.loops != 0 ? loopSpan(options.loops) : plainSpan(options.blocks * kBlockSamples);
  if (options.loops != 0 && double(span.keptSamples) > kMaxSamples)
    return usageError(std::to_string(options.loops) + " loops of the pattern" +
                      (options.input.empty() ? "" : " of " + inputName(options.input)) +
                      " would last longer than a day at its tempo");
  if (!options.midi.empty() && span.stepCount > kMidiMaxSteps)
    return usageError("the MIDI file \"" + options.midi + "\" would hold more than " +
                      std::to_string(kMidiMaxSteps) + " steps: give a shorter length");
  const std::vector<Stem> stems =
      options.stems.empty()
          ? std::vector<Stem>{}
          : plannedStems(globalEngine, options.stems, stemExtension(options.output));
  if (options.resave == "-" && options.output == "-")
    return usageError("--output - and --resave - cannot both take the standard output");
  OutputPlace stemFolder;
  FolderToMake toMake;
  bool stemFolderMissing = false;
  if (!options.stems.empty())
    if (const int found = findStemFolder(options.stems, &stemFolder, &toMake, &stemFolderMissing);
        found != 0)
      return found;
  std::vector<std::string> outputs;
  for (const std::string* path : {&options.resave, &options.midi, &options.output})
    if (!path->empty()) outputs.push_back(*path);
  for (const Stem& stem : stems) outputs.push_back(stem.path);
  std::vector<OutputPlace> places(outputs.size());
  if (const int apart = findOutputsApart(outputs, options.input, options.resave,
                                         stemFolderMissing ? &toMake : nullptr, &places);
      apart != 0)
    return apart;
  // Removed again, with every temporary file in it, unless the run succeeds.
  MadeFolder madeStemFolder;
  if (stemFolderMissing) {
    if (const int failed = madeStemFolder.make(stemFolder); failed != 0)
      return fail("cannot make the stems' folder \"" + options.stems + "\": " +
                  std::strerror(failed));
    for (OutputPlace& place : places)
      if (place.inFolderToMake) place.folder.reset(fcntl(madeStemFolder.fd(), F_DUPFD_CLOEXEC, 0));
  }

  std::size_t next = 0;  // the next of the places, in the order of `outputs`
  std::vector<std::unique_ptr<WholeFile>> wholeFiles;
  if (!options.resave.empty())
    wholeFiles.push_back(std::make_unique<WholeFile>(options.resave, sequenceFileText(),
                                                     std::move(places[next++]), "cannot save"));
  if (!options.midi.empty()) {
    const MidiTempo tempo = midiTempo(Master.bpm);
    if (tempo.clamped)
      std::fprintf(stderr,
                   "vimbrel-render: a MIDI file holds no tempo slower than about 3.58 bpm, so "
                   "\"%s\" is written at that tempo\n",
                   options.midi.c_str());
    wholeFiles.push_back(std::make_unique<WholeFile>(
        options.midi, patternMidiFile(span, tempo.microsecondsPerQuarter),
        std::move(places[next++]), "cannot write"));
  }
  for (const auto& file : wholeFiles)
    if (const int failed = file->opened(); failed != 0) return failed;
  // The mix is the drum machine's engine itself; each stem a copy of it
  // beside it, with its own track alone.
  std::vector<std::string> audio;
  std::vector<OutputPlace> audioPlaces;
  std::vector<Engine*> engines;
  std::vector<std::unique_ptr<Engine>> alone;
  std::vector<MidiMap> maps;  // each engine's
  if (!options.output.empty()) {
    audio.push_back(options.output);
    audioPlaces.push_back(std::move(places[next++]));
    engines.push_back(&globalEngine);
    maps.push_back(map);
  }
  for (const Stem& stem : stems) {
    alone.push_back(engineAlone(globalEngine, stem.track));
    audio.push_back(stem.path);
    audioPlaces.push_back(std::move(places[next++]));
    engines.push_back(alone.back().get());
    maps.push_back(mapForStem(map, stem.track));
  }
  std::vector<std::unique_ptr<AudioSink>> sinks;
  if (!audio.empty())
    if (const int rendered = renderAudio(audio, audioPlaces, engines, span, &sinks, strokes, messages,
                                           options.midiMap.empty() ? nullptr : &maps);
        rendered != 0)
      return rendered;
  // Every output is complete: only now does any take its place.
  for (const auto& file : wholeFiles)
    if (const int failed = file->commit(); failed != 0) return failed;
  for (auto& sink : sinks)
    if (!sink->commit()) return fail(sink->error());
  madeStemFolder.keep();
  return loadStatus == kExitCorrupt ? kExitCorrupt : 0;
}
