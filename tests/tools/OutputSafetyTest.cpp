// The render tool attacked as an unlucky user and another user would: outputs that are one file,
// links planted in shared folders, descriptors by name, pipes, signals anywhere, endless input.
//
// Each case leaves the old files intact or the new one complete, and nothing
// else behind. Permission checks do not bite for root, so the cases about them
// run the tool as the unprivileged "nobody" under root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/tools/ToolRun.h"

namespace {

constexpr int kNobody = 65534;
const std::string kOld = "the old file, which must survive";

bool isRoot() { return geteuid() == 0; }

// Every file in the folder with its contents (links as "-> target").
std::map<std::string, std::string> contentsOf(const ScratchFolder& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : folder.names()) {
    struct stat info {};
    lstat(folder.file(name).c_str(), &info);
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(folder.file(name).c_str(), target, sizeof target);
      contents[name] = "-> " + std::string(target, std::size_t(std::max<ssize_t>(n, 0)));
    } else if (S_ISREG(info.st_mode)) {
      contents[name] = fileText(folder.file(name));
    } else {
      contents[name] = "(not a file)";
    }
  }
  return contents;
}

// --- Two outputs that are one file: refused before anything is written ---

struct SameFileCase {
  const char* name;
  std::function<void(const ScratchFolder&)> setUp;
  // The outputs, %s for the folder.
  const char* arguments;
  const char* why = "are one file";
};
void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

std::string expand(const std::string& pattern, const std::string& folder) {
  std::string out = pattern;
  for (auto at = out.find("%s"); at != std::string::npos; at = out.find("%s"))
    out.replace(at, 2, folder);
  return out;
}

class OutputsThatAreOneFile : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(OutputsThatAreOneFile, AreRefusedBeforeAnythingIsWritten) {
  const SameFileCase& c = GetParam();
  ScratchFolder folder;
  writeText(folder.file("x.seq"), kOld);
  writeText(folder.file("out.wav"), kOld);
  if (c.setUp) c.setUp(folder);
  const auto before = contentsOf(folder);
  const ToolRun run =
      runTool("--loops 1 " + expand(c.arguments, folder.path()), folder.file("stdout"));
  EXPECT_EQ(run.status, 2) << run.stderrText;
  EXPECT_NE(run.stderrText.find(c.why), std::string::npos) << run.stderrText;
  auto after = contentsOf(folder);
  EXPECT_EQ(after["stdout"], "") << "nothing on the standard output either";
  after.erase("stdout");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    RenderTool, OutputsThatAreOneFile,
    ::testing::ValuesIn(std::vector<SameFileCase>{
        {"two spellings of a new file", nullptr, "-m %s/./same.wav -o %s/same.wav"},
        {"a resave and a MIDI file through a link",
         [](const ScratchFolder& folder) {
           ASSERT_EQ(symlink("x.seq", folder.file("link.seq").c_str()), 0);
         },
         "-r %s/x.seq -m %s/link.seq"},
        {"a resave over the audio", nullptr, "-r %s/out.wav -o %s/out.wav"},
        {"a hard link",
         [](const ScratchFolder& folder) {
           ASSERT_EQ(link(folder.file("out.wav").c_str(), folder.file("hard.mid").c_str()), 0);
         },
         "-o %s/out.wav -m %s/hard.mid"},
        {"a stem and the audio", nullptr, "--stems %s -o %s/bass-drum.wav"},
        {"the standard output by name and by dash", nullptr, "-o - -m /dev/stdout"},
        {"a MIDI file over the file loaded", nullptr, "%s/x.seq -m %s/./x.seq",
         "is the file loaded"},
        // A stems' folder yet to be made: the outputs through it are told
        // apart as they will be written, and the folder is not made.
        {"a MIDI file over the file loaded through a stems folder to be made", nullptr,
         "%s/x.seq -m %s/D5/../x.seq --stems %s/D5", "is the file loaded"},
        {"the audio as a stem in a folder to be made", nullptr,
         "-o %s/D/bass-drum.wav --stems %s/D"},
        {"a resave as a stem, the folder spelt with a slash", nullptr,
         "-r %s/D/snare-drum.wav --stems %s/D/"},
        {"two new files, one through a folder to be made", nullptr,
         "-o %s/D/../new.wav -m %s/new.wav --stems %s/D"},
        {"a stem through a link to the folder to be made",
         [](const ScratchFolder& folder) {
           ASSERT_EQ(symlink("D", folder.file("toD").c_str()), 0);
         },
         "-m %s/toD/noise.wav --stems %s/D"},
        {"a MIDI file named as the stems folder to be made", nullptr, "-m %s/F --stems %s/F",
         "Is a directory"},
    }),
    [](const auto& info) { return testNameOf(info.param.name); });

// --- A link that another user planted in a shared folder ---
//
// /tmp-like: sticky, everyone may write, root's. The link is nobody's and
// leads to a file of the writer's: the kernel would not follow it for the
// writer, so neither does the tool, for any of its outputs.
class PlantedLink : public ::testing::TestWithParam<const char*> {};

TEST_P(PlantedLink, IsNotFollowed) {
  if (!isRoot()) GTEST_SKIP() << "another user's link needs root to set up";
  ScratchFolder folder;
  const std::string shared = folder.file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  writeText(folder.file("important"), kOld);
  const std::string link = shared + "/out" + GetParam();
  ASSERT_EQ(symlink(folder.file("important").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
  const std::string option = std::string(GetParam()) == ".wav"   ? "-o"
                             : std::string(GetParam()) == ".mid" ? "-m"
                                                                 : "-r";
  const ToolRun run = runTool("--loops 1 " + option + " " + quoted(link), "/dev/null");
  EXPECT_EQ(run.status, 2) << run.stderrText;
  EXPECT_NE(run.stderrText.find("Permission denied"), std::string::npos) << run.stderrText;
  EXPECT_EQ(fileText(folder.file("important")), kOld);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"important", "shared"}));
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(RenderTool, PlantedLink, ::testing::Values(".wav", ".mid", ".seq"),
                         [](const auto& info) { return std::string(info.param + 1); });

// A WAV file's header, read back: the samples it says it holds, and its
// length in bytes less those samples (the header's own size).
struct WavCount {
  sf_count_t frames = -1;
  long long headerBytes = -1;
};
WavCount countOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  sf_close(file);
  struct stat st {};
  stat(path.c_str(), &st);
  return {info.frames, static_cast<long long>(st.st_size) - 2LL * info.frames};
}

// --- The program's own descriptors by name ---

std::string drain(int fd) {
  std::string got;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) got.append(chunk, std::size_t(n));
  return got;
}

// What the tool writes on its standard output, a pipe, with these arguments.
struct PipedRun {
  int status;
  std::string out, err;
};
PipedRun runIntoPipe(const std::vector<std::string>& arguments) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {-1, {}, "pipe failed"};
  ToolProcess tool(arguments, -1, ends[1]);
  close(ends[1]);
  PipedRun run{0, drain(ends[0]), {}};
  close(ends[0]);
  run.status = tool.wait();
  run.err = tool.stderrText();
  return run;
}

TEST(RenderTool, DescriptorNamesIntoAPipeAreWrittenThemselves) {
  const PipedRun dash = runIntoPipe({"-b", "3", "-o", "-"});
  ASSERT_EQ(dash.status, 0) << dash.err;
  const PipedRun resaveDash = runIntoPipe({"-r", "-"});
  ASSERT_EQ(resaveDash.status, 0) << resaveDash.err;
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  for (const Case& c :
       {Case{{"-b", "3", "-o", "/dev/stdout"}, dash.out},
        Case{{"-b", "3", "-o", "/proc/self/fd/1"}, dash.out},
        Case{{"-r", "/dev/stdout"}, resaveDash.out}, Case{{"-r", "/dev/fd/1"}, resaveDash.out}}) {
    SCOPED_TRACE(c.arguments.back());
    const PipedRun run = runIntoPipe(c.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == c.expected) << "got " << run.out.size() << " bytes";
  }
  const PipedRun midi = runIntoPipe({"--loops", "1", "-m", "/dev/stdout"});
  EXPECT_EQ(midi.status, 0) << midi.err;
  EXPECT_EQ(midi.out.substr(0, 4), "MThd");
}

// A file the shell opened for appending grows; it is not replaced.
TEST(RenderTool, DescriptorNamesOntoAnAppendedFileAppend) {
  ScratchFolder folder;
  const std::string log = folder.file("log");
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    writeText(log, kOld);
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ToolProcess tool({"-r", name}, -1, fd);
    close(fd);
    EXPECT_EQ(tool.wait(), 0) << tool.stderrText();
    EXPECT_EQ(fileText(log), kOld + defaultFileCrlf());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"log"});
  }
}

// A WAV through a link to the standard output, a file the shell opened at
// some offset: the WAV starts there, its header counting its own samples, and
// what came before stays; opened for appending instead, it is refused.
TEST(RenderTool, WavThroughADescriptorStartsWhereItStands) {
  ScratchFolder folder;
  ASSERT_EQ(symlink("/dev/stdout", folder.file("out.wav").c_str()), 0);
  const std::string file = folder.file("take");
  writeText(file, kOld);
  int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 0, SEEK_END), off_t(kOld.size()));
  ToolProcess tool({"-b", "3", "-o", folder.file("out.wav")}, -1, fd);
  close(fd);
  ASSERT_EQ(tool.wait(), 0) << tool.stderrText();
  const std::string written = fileText(file);
  ASSERT_GT(written.size(), kOld.size() + 44);
  EXPECT_EQ(written.substr(0, kOld.size()), kOld);
  const std::string wav = written.substr(kOld.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  writeText(folder.file("alone.wav"), wav);
  EXPECT_EQ(countOf(folder.file("alone.wav")).frames, 3 * 2205);
  EXPECT_EQ(countOf(folder.file("alone.wav")).headerBytes, 44);

  writeText(file, kOld);
  fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ToolProcess appending({"-b", "3", "-o", folder.file("out.wav")}, -1, fd);
  close(fd);
  EXPECT_EQ(appending.wait(), 2);
  EXPECT_NE(appending.stderrText().find("open for appending"), std::string::npos);
  EXPECT_EQ(fileText(file), kOld);
}

// --- Formats that seek, into something that cannot ---

TEST(RenderTool, PipesAreRefusedForFormatsThatSeekBeforeAnythingIsWritten) {
  ScratchFolder folder;
  for (const char* name : {"fifo.wav", "fifo.flac"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(mkfifo(folder.file(name).c_str(), 0600), 0);
    // Nobody reads the FIFO: a tool that opened it would wait for ever.
    ToolProcess tool({"-b", "4", "-o", folder.file(name)}, -1, -1);
    EXPECT_EQ(tool.wait(5), 2) << "still waiting on the FIFO";
    EXPECT_NE(tool.stderrText().find("Illegal seek"), std::string::npos);
  }
  // A pipe reached through a link and the standard output.
  ASSERT_EQ(symlink("/dev/stdout", folder.file("out.wav").c_str()), 0);
  const PipedRun run = runIntoPipe({"-b", "4", "-o", folder.file("out.wav")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Illegal seek"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "") << "not even a header";
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"fifo.flac", "fifo.wav", "out.wav"}));
}

// --- Signals ---

// A locked folder (it takes no new file) with a writable WAV of nobody's:
// the file can be written only in place.
struct LockedRoom {
  ScratchFolder folder;
  std::string room = folder.file("room");
  std::string song;
  explicit LockedRoom(const char* name = "song.wav") : song(room + "/" + name) {
    mkdir(room.c_str(), 0700);
    chmod(folder.path().c_str(), 0755);
    writeText(song, kOld);
    if (isRoot()) {
      EXPECT_EQ(chown(song.c_str(), kNobody, kNobody), 0);
      EXPECT_EQ(chown(room.c_str(), kNobody, kNobody), 0);
    }
    chmod(room.c_str(), 0555);
  }
  ~LockedRoom() { chmod(room.c_str(), 0700); }
  int user() const { return isRoot() ? kNobody : -1; }
};

// Interrupted while a WAV is written in place: the file is closed with a
// header that counts what it holds, the message says it is incomplete, and
// the exit status is 128 + N.
class InterruptedInPlace : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedInPlace, ClosesTheFileWithAMatchingHeader) {
  LockedRoom locked;
  ToolProcess tool({"--seconds", "86400", "-o", locked.song}, -1, -1, locked.user());
  struct stat info {};
  for (int i = 0; i < 2000 && (stat(locked.song.c_str(), &info) != 0 || info.st_size < 1 << 20);
       ++i)
    usleep(2000);
  ASSERT_GE(info.st_size, 1 << 20) << "the render never got going";
  tool.signal(GetParam());
  EXPECT_EQ(tool.wait(), 128 + GetParam());
  EXPECT_NE(tool.stderrText().find("is incomplete"), std::string::npos);
  const WavCount count = countOf(locked.song);
  EXPECT_GT(count.frames, 0) << "the header says how much the file holds";
  EXPECT_GE(count.headerBytes, 44);
  EXPECT_LE(count.headerBytes, 128) << "the header counts every sample in the file";
  chmod(locked.room.c_str(), 0700);
  EXPECT_EQ(locked.folder.names(), std::vector<std::string>{"room"});
}

INSTANTIATE_TEST_SUITE_P(RenderTool, InterruptedInPlace, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A file-size limit (SIGXFSZ, not ignored) ends the run like any ending
// signal: with a replacement, the old file whole and no temporary file; in
// place, the file closed with a matching header.
TEST(RenderTool, FileSizeLimitEndsTheRunAsASignal) {
  ScratchFolder folder;
  writeText(folder.file("out.wav"), kOld);
  const ToolRun replaced =
      runTool("--blocks 200 -o " + quoted(folder.file("out.wav")), "/dev/null", "ulimit -f 8; ");
  EXPECT_EQ(replaced.status, 128 + SIGXFSZ) << replaced.stderrText;
  EXPECT_EQ(fileText(folder.file("out.wav")), kOld);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});

  LockedRoom locked;
  const std::string launcher = isRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const ToolRun inPlace =
      runTool("--blocks 200 -o " + ::quoted(locked.song), "/dev/null", "ulimit -f 40; ", launcher);
  EXPECT_EQ(inPlace.status, 128 + SIGXFSZ) << inPlace.stderrText;
  EXPECT_NE(inPlace.stderrText.find("is incomplete"), std::string::npos) << inPlace.stderrText;
  const WavCount count = countOf(locked.song);
  EXPECT_EQ(count.headerBytes, 44) << "the header counts every sample in the file";
  EXPECT_GT(count.frames, 0);
}

// A full disk while a FLAC file is written in place (the file-size limit,
// ignored as a signal, stands in for it): the file keeps its whole frames,
// and its header counts them, so that it plays to its end and no further.
TEST(RenderTool, FlacCutShortInPlaceCountsWhatItHolds) {
  LockedRoom locked("song.flac");
  const std::string launcher = isRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const ToolRun run = runTool("--blocks 200 -o " + ::quoted(locked.song), "/dev/null",
                              "trap '' XFSZ; ulimit -f 16; ", launcher);
  EXPECT_EQ(run.status, 2) << run.stderrText;
  EXPECT_NE(run.stderrText.find("File too large"), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("may now be incomplete"), std::string::npos) << run.stderrText;
  SF_INFO info{};
  SNDFILE* file = sf_open(locked.song.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  ASSERT_GT(info.frames, 0) << "the header counts the samples";
  ASSERT_LE(info.frames, 200 * 2205) << "the header counts the samples, not an unknown number";
  std::vector<std::int16_t> samples(std::size_t(std::max<sf_count_t>(info.frames, 0)) + 4096);
  const sf_count_t read = sf_read_short(file, samples.data(), sf_count_t(samples.size()));
  sf_close(file);
  EXPECT_EQ(read, info.frames) << "every sample counted is there, and no more";
  const std::string expected = expectedRender("", 200);
  ASSERT_LE(std::size_t(read) * 2, expected.size());
  for (sf_count_t i = 0; i < read; ++i) {
    const auto want = std::int16_t(std::uint16_t(std::uint8_t(expected[2 * std::size_t(i)])) |
                                   std::uint16_t(std::uint8_t(expected[2 * std::size_t(i) + 1]) << 8));
    ASSERT_EQ(samples[std::size_t(i)], want) << "sample " << i;
  }
}

// One rule from start to exit: an ending signal while the input loads, while
// raw samples or a MIDI file go into a pipe that nobody reads, exits with
// 128 + N and leaves nothing.
struct AnywhereCase {
  const char* name;
  std::vector<std::string> arguments;  // %s for the folder
  bool stdinStalls;                    // standard input: a pipe that stays silent
};
void PrintTo(const AnywhereCase& c, std::ostream* out) { *out << c.name; }

class SignalAnywhere : public ::testing::TestWithParam<AnywhereCase> {};

TEST_P(SignalAnywhere, ExitsWith128PlusN) {
  const AnywhereCase& c = GetParam();
  ScratchFolder folder;
  int input[2], output[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  std::vector<std::string> arguments;
  for (const std::string& a : c.arguments) arguments.push_back(expand(a, folder.path()));
  ToolProcess tool(arguments, c.stdinStalls ? input[0] : -1, output[1]);
  usleep(300000);  // long enough to be loading, or blocked on the full pipe
  EXPECT_EQ(tool.wait(0), ToolProcess::kRunning) << "the tool ended before the signal";
  tool.signal(SIGTERM);
  EXPECT_EQ(tool.wait(), 128 + SIGTERM);
  for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
  EXPECT_TRUE(folder.names().empty());
}

INSTANTIATE_TEST_SUITE_P(
    RenderTool, SignalAnywhere,
    ::testing::ValuesIn(std::vector<AnywhereCase>{
        {"while the input loads", {"-", "-o", "%s/out.wav"}, true},
        {"while raw samples fill a pipe", {"--seconds", "600", "-o", "-"}, false},
        {"while a MIDI file fills a pipe", {"--loops", "5000", "-m", "/dev/stdout"}, false},
    }),
    [](const auto& info) { return testNameOf(info.param.name); });

// "-" has the bound of /dev/stdin: a pipe that stays silent is read for a
// second, then the file counts as ended there (and corrupt).
TEST(RenderTool, SilentStandardInputEndsAfterASecond) {
  ScratchFolder folder;
  for (const char* input : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(input);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ToolProcess tool({input, "-b", "2", "-o", folder.file("x.wav")}, ends[0], -1);
    EXPECT_EQ(tool.wait(5), 3) << "still waiting on a silent pipe";
    close(ends[0]);
    close(ends[1]);
    EXPECT_NE(tool.stderrText().find("nothing more came within a second"), std::string::npos);
    EXPECT_EQ(countOf(folder.file("x.wav")).frames, 2 * 2205);
  }
}

// A named pipe as FILE.seq: opened without waiting, it reads as ended until a
// program opens it for writing, which then gets the same second as any pipe.
TEST(RenderTool, NamedPipeAsInputWaitsASecondForAWriter) {
  ScratchFolder folder;
  const std::string fifo = folder.file("in.seq");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  resetToStartupState();
  Master.bpm = 97.0f;
  const std::string text = sequenceFileText();
  ToolProcess tool({fifo, "-b", "2", "-r", folder.file("out.seq")}, -1, -1);
  usleep(300000);
  // Without waiting: a tool that gave up on the FIFO has no reader on it.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << "the tool stopped reading before a writer came";
  ASSERT_EQ(write(writer, text.data(), text.size()), ssize_t(text.size()));
  close(writer);
  EXPECT_EQ(tool.wait(5), 0) << tool.stderrText();
  EXPECT_EQ(fileText(folder.file("out.seq")), text);

  ToolProcess silent({fifo, "-b", "2", "-r", folder.file("silent.seq")}, -1, -1);
  EXPECT_EQ(silent.wait(5), 3) << "still waiting on a FIFO that nobody writes";
  EXPECT_NE(silent.stderrText().find("nothing more came within a second"), std::string::npos);
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- Another user racing the writer ---
//
// The attacker, as nobody, swaps links in and out of a sticky shared folder
// (`ln -s ~victim/home d; rm d` in a loop) while the tool writes through it,
// a few hundred times: once the path has been checked, no swap may redirect
// the write, and nothing may be left in the victim's folder.
TEST(RenderTool, LinksSwappedInASharedFolderRedirectNoWrite) {
  if (!isRoot()) GTEST_SKIP() << "another user needs root to set up";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no setpriv to run the other user";
  ScratchFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string shared = folder.file("shared");
  const std::string home = folder.file("home");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  for (const char* name : {"keep.mid", "keep.wav", "keep.seq"})
    writeText(home + "/" + name, kOld);
  const pid_t attacker = fork();
  if (attacker == 0) {
    execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
           LINK_SWAPPER_PATH, (shared + "/d").c_str(), home.c_str(), (shared + "/keep.mid").c_str(),
           (home + "/keep.mid").c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(attacker, 0);
  struct stat info {};
  bool swapping = false;
  for (int i = 0; i < 2000 && !swapping; ++i)
    swapping = lstat((shared + "/d").c_str(), &info) == 0 || (usleep(1000), false);
  const std::vector<std::string> runs = {
      "-m " + shared + "/d/keep.mid", "-o " + shared + "/d/keep.wav",
      "-r " + shared + "/d/keep.seq", "-m " + shared + "/keep.mid",
      "-o " + shared + "/d/keep.wav -m " + shared + "/d/keep.mid"};
  int written = 0, refused = 0;
  for (int round = 0; swapping && round < 300; ++round) {
    const std::string& arguments = runs[std::size_t(round) % runs.size()];
    const ToolRun run = runTool("-b 2 " + arguments, "/dev/null");
    if (run.stderrText.find("Permission denied") != std::string::npos) ++refused;
    // Only a new file of the writer's own in the shared folder may be made,
    // where no link stood at that moment; it goes, for the race to go on.
    if (run.status == 0) {
      ++written;
      EXPECT_EQ(arguments, runs[3]) << "written through the folder link";
      unlink((shared + "/keep.mid").c_str());
    }
  }
  kill(attacker, SIGKILL);
  waitpid(attacker, nullptr, 0);
  ASSERT_TRUE(swapping) << "the other user never swapped a link in";
  EXPECT_GT(refused, 0) << "the race never met a link";
  EXPECT_EQ(namesIn(home), (std::vector<std::string>{"keep.mid", "keep.seq", "keep.wav"}))
      << "a temporary file was left in the victim's folder";
  for (const char* name : {"keep.mid", "keep.wav", "keep.seq"})
    EXPECT_TRUE(fileText(home + "/" + name) == kOld) << name << " was replaced through a link";
  // The other user's links may stand there as they were when it was stopped.
  for (const std::string& name : namesIn(shared))
    EXPECT_NE(name[0], '.') << "a temporary file was left in the shared folder: " << name;
}

// --- Stems into a folder another user made ---
//
// Nobody's folder, 777 or 1777, with nobody's link bass-drum.wav to a file of
// the writer's: no stem is written through it, nor any other output.
class StemsInAnotherUsersFolder : public ::testing::TestWithParam<mode_t> {};

TEST_P(StemsInAnotherUsersFolder, FollowNoLinkPlantedThere) {
  if (!isRoot()) GTEST_SKIP() << "another user's folder needs root to set up";
  ScratchFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string theirs = folder.file("theirs");
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(theirs.c_str(), GetParam()), 0);
  writeText(folder.file("bass-drum.wav"), kOld);
  const std::string link = theirs + "/bass-drum.wav";
  ASSERT_EQ(symlink(folder.file("bass-drum.wav").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
  const ToolRun run = runTool("-b 2 -o " + quoted(folder.file("mix.wav")) + " --stems " +
                                  quoted(theirs),
                              "/dev/null");
  EXPECT_EQ(run.status, 2) << run.stderrText;
  EXPECT_NE(run.stderrText.find("Permission denied"), std::string::npos) << run.stderrText;
  EXPECT_EQ(fileText(folder.file("bass-drum.wav")), kOld);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"bass-drum.wav", "theirs"}))
      << "no output of the run is written";
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(RenderTool, StemsInAnotherUsersFolder, ::testing::Values(0777, 01777),
                         [](const auto& info) {
                           return info.param == 0777 ? std::string("WorldWritable")
                                                     : std::string("StickyAndWorldWritable");
                         });

// --- What another user planted as an output ---
//
// In a sticky shared folder: a FIFO, which would hang the run until they read
// it and then hand them the file, and a world-writable file of theirs, which
// written in place would stay theirs. Both are refused at once, for every
// kind of output, and left as they are.
struct PlantedCase {
  const char* name;
  const char* option;
  const char* file;
  bool fifo;  // else a world-writable regular file
  const char* reason;
};
void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class PlantedOutput : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedOutput, IsRefusedAtOnceAndLeftAlone) {
  const PlantedCase& c = GetParam();
  if (!isRoot()) GTEST_SKIP() << "another user's file needs root to set up";
  ScratchFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string shared = folder.file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string planted = shared + "/" + c.file;
  if (c.fifo) {
    ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
  } else {
    writeText(planted, kOld);
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
  }
  ASSERT_EQ(lchown(planted.c_str(), kNobody, kNobody), 0);
  // The run is nobody else's: a user of its own, who may write the shared folder.
  ToolProcess tool({"-b", "2", c.option, planted}, -1, -1, int(kNobody) - 1);
  EXPECT_EQ(tool.wait(5), 2) << "still waiting on the planted output";
  const std::string errors = tool.stderrText();
  EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
  struct stat info {};
  ASSERT_EQ(lstat(planted.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody) << "the planted file is as it was";
  if (!c.fifo) {
    EXPECT_EQ(fileText(planted), kOld);
  }
  EXPECT_EQ(namesIn(shared), std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(
    RenderTool, PlantedOutput,
    ::testing::ValuesIn(std::vector<PlantedCase>{
        {"a FIFO as Ogg audio", "-o", "x.ogg", true, "Illegal seek"},
        {"a FIFO as a MIDI file", "-m", "x.mid", true, "Illegal seek"},
        {"a FIFO as a resave", "-r", "x.seq", true, "Illegal seek"},
        {"a FIFO as WAV audio", "-o", "x.wav", true, "Illegal seek"},
        {"a world-writable file as audio", "-o", "x.flac", false, "Permission denied"},
        {"a world-writable file as a MIDI file", "-m", "x.mid", false, "Permission denied"},
        {"a world-writable file as a resave", "-r", "x.seq", false, "Permission denied"},
    }),
    [](const auto& info) { return testNameOf(info.param.name); });

// --- All or nothing ---
//
// A run with several outputs over old files, and stems into a folder it
// makes: interrupted during the audio, or failing there, it leaves every old
// file as it was, no temporary file, and no stems' folder.
struct AllOrNothingCase {
  const char* name;
  int signal;           // sent during the audio, or 0
  const char* failing;  // the audio output when no signal: one that fails
  int status;
};
void PrintTo(const AllOrNothingCase& c, std::ostream* out) { *out << c.name; }

class AllOrNothing : public ::testing::TestWithParam<AllOrNothingCase> {};

TEST_P(AllOrNothing, NoOutputTakesItsPlaceBeforeAllAreComplete) {
  const AllOrNothingCase& c = GetParam();
  ScratchFolder folder;
  writeText(folder.file("song.seq"), sequenceFileText());
  for (const char* name : {"out.seq", "out.mid", "out.wav"}) writeText(folder.file(name), kOld);
  ASSERT_EQ(symlink("/dev/full", folder.file("full.wav").c_str()), 0);
  const auto before = contentsOf(folder);
  std::vector<std::string> arguments = {folder.file("song.seq"), "--seconds",
                                        c.signal != 0 ? "86400" : "60", "-r",
                                        folder.file("out.seq"), "-m", folder.file("out.mid"),
                                        "--stems", folder.file("stems")};
  arguments.push_back("-o");
  arguments.push_back(folder.file(c.signal != 0 ? "out.wav" : c.failing));
  ToolProcess tool(arguments, -1, -1);
  if (c.signal != 0) {
    // The audio is under way once the stems' temporary files grow.
    bool rendering = false;
    for (int i = 0; i < 3000 && !rendering; ++i) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(folder.file("stems"), ignored))
        rendering = rendering || std::filesystem::file_size(entry.path(), ignored) > (1 << 20);
      if (!rendering) usleep(1000);
    }
    ASSERT_TRUE(rendering) << "the audio never got going";
    tool.signal(c.signal);
  }
  EXPECT_EQ(tool.wait(), c.status) << tool.stderrText();
  EXPECT_EQ(contentsOf(folder), before) << "an output took its place, or something was left";
}

INSTANTIATE_TEST_SUITE_P(
    RenderTool, AllOrNothing,
    ::testing::ValuesIn(std::vector<AllOrNothingCase>{
        {"SIGTERM during the audio", SIGTERM, nullptr, 128 + SIGTERM},
        {"SIGINT during the audio", SIGINT, nullptr, 128 + SIGINT},
        {"a full disk for the audio", 0, "full.wav", 2},
    }),
    [](const auto& info) { return testNameOf(info.param.name); });

}  // namespace
