// Runs build/vimbrel-render on .seq files end to end: exit statuses, messages, renders and resaves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "output/BlockRenderer.h"
#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"
#include "tests/tools/ToolRun.h"
#include "tools/render/AudioFileWriter.h"

namespace {

TEST(RenderTool, ResaveOfTheDefaultFileIsByteExact) {
  ScratchFolder folder;
  // Bare line feeds and no blank lines: the resave normalises them.
  std::string loose = kDefaultFileLf;
  for (auto at = loose.find("\n\n"); at != std::string::npos; at = loose.find("\n\n"))
    loose.erase(at, 1);
  writeText(folder.file("in.seq"), loose);
  const ToolRun run =
      runTool(quoted(folder.file("in.seq")) + " --resave " + quoted(folder.file("out.seq")),
              folder.file("stdout"));
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText, "");
  EXPECT_EQ(fileText(folder.file("out.seq")), defaultFileCrlf());
}

TEST(RenderTool, RendersTheLoadedState) {
  ScratchFolder folder;
  const std::string path = folder.file("busy.seq");
  resetToStartupState();
  applyBusyState();
  ASSERT_TRUE(saveSequence(path).saved);
  const std::string expected = expectedRender(path, 8);

  const ToolRun run = runTool(quoted(path) + " --blocks 8 --output -", folder.file("busy.raw"));
  EXPECT_EQ(run.status, 0) << run.stderrText;
  const std::string rendered = fileText(folder.file("busy.raw"));
  EXPECT_EQ(rendered.size(), 8u * kBlockBytes);
  EXPECT_TRUE(rendered == expected) << "the render differs from the loaded state's";

  const ToolRun startup = runTool("--blocks 8 --output -", folder.file("startup.raw"));
  EXPECT_EQ(startup.status, 0);
  EXPECT_NE(fileText(folder.file("startup.raw")), rendered);
}

TEST(RenderTool, CorruptFileIsRenderedAndResavedWithEveryValueRead) {
  ScratchFolder folder;
  const std::string path = folder.file("misspelt.seq");
  writeText(path, crlf(replaced(kDefaultFileLf, "bpm = 125.000000", "BPM = 90.5")));
  const std::string expected = expectedRender(path, 4);

  const ToolRun run = runTool(
      quoted(path) + " --blocks 4 --output - --resave " + quoted(folder.file("resaved.seq")),
      folder.file("out.raw"));
  EXPECT_EQ(run.status, 3);
  // The file named, as every message of the tool names the file it is about.
  EXPECT_EQ(run.stderrText, "vimbrel-render: \"" + path + "\": Looks like that file is corrupt.\n");
  EXPECT_TRUE(fileText(folder.file("out.raw")) == expected);
  EXPECT_EQ(fileText(folder.file("resaved.seq")),
            crlf(replaced(kDefaultFileLf, "bpm = 125.000000", "bpm = 90.500000")));
}

// Values that are no numbers are rendered as the file gives them, and named
// on standard error; a file without any says nothing of them.
TEST(RenderTool, ValuesThatAreNotNumbersAreRenderedAndNamed) {
  ScratchFolder folder;
  resetToStartupState();
  std::string text = sequenceFileText();
  writeText(folder.file("plain.seq"), text);
  text.replace(text.find("volume = 1.000000"), 17, "volume = inf");
  text.replace(text.find("gain = 0.500000 0.500000 0.500000 0.500000"), 42,
               "gain = 0.500000 0.500000 nan 0.500000");
  writeText(folder.file("odd.seq"), text);
  const ToolRun odd = runTool(quoted(folder.file("odd.seq")) + " -b 2 -o -", "/dev/null");
  EXPECT_EQ(odd.status, 0) << odd.stderrText;
  EXPECT_NE(odd.stderrText.find("volume and gain 3 are not numbers"), std::string::npos)
      << odd.stderrText;
  const ToolRun plain = runTool(quoted(folder.file("plain.seq")) + " -b 2 -o -", "/dev/null");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.stderrText, "");
}

TEST(RenderTool, FileThatCannotBeReadIsNamed) {
  ScratchFolder folder;
  const std::string missing = folder.file("missing.seq");
  const ToolRun run = runTool(quoted(missing) + " --resave " + quoted(folder.file("out.seq")),
                              folder.file("stdout"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find(missing), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("No such file or directory"), std::string::npos) << run.stderrText;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"stdout"}) << "nothing may be written";
}

// A resave that cannot be completed (here the file-size limit stands for a
// full disk) fails with status 2 and leaves the old file whole, no temporary beside it.
TEST(RenderTool, FailedResaveLeavesTheOldFileAndNoPartialFile) {
  ScratchFolder folder;
  writeText(folder.file("in.seq"), defaultFileCrlf());
  writeText(folder.file("out.seq"), "old contents");
  const ToolRun run =
      runTool(quoted(folder.file("in.seq")) + " --resave " + quoted(folder.file("out.seq")),
              "/dev/null", "trap '' XFSZ; ulimit -f 0; ");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find("out.seq"), std::string::npos) << run.stderrText;
  EXPECT_EQ(fileText(folder.file("out.seq")), "old contents");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.seq", "out.seq"}));
}

TEST(RenderTool, ArgumentsAreChecked) {
  EXPECT_EQ(runTool("--blocks 1", "/dev/null").status, 2) << "needs --output or --resave";
  EXPECT_EQ(runTool("a.seq b.seq --output -", "/dev/null").status, 2) << "only one input";
  EXPECT_EQ(runTool("--resave", "/dev/null").status, 2);
}

// A help or a version that cannot be written (a full disk, a closed standard
// output) is a failure, and says so.
TEST(RenderTool, HelpAndVersionFailWhereTheyCannotBeWritten) {
  const std::string closingOutput = "sh -c 'exec \"$0\" \"$@\" >&-'";
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const ToolRun full = runTool(option, "/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.stderrText.find("No space left on device"), std::string::npos)
        << full.stderrText;
    const ToolRun closed = runTool(option, "/dev/null", "", closingOutput);
    EXPECT_EQ(closed.status, 2);
    EXPECT_NE(closed.stderrText.find("Bad file descriptor"), std::string::npos)
        << closed.stderrText;
    EXPECT_EQ(runTool(option, "/dev/null").status, 0);
  }
}

// --- Audio outputs: written as safely as a .seq save, and as the system says ---

constexpr uid_t kNobody = 65534;

// Permission checks do not bite for root, so under root the tool runs as the
// unprivileged "nobody" for the cases about them, on files given to it.
std::string asOrdinaryUser() {
  return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
}
void giveToOrdinaryUser(const std::string& path) {
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
  }
}

std::string littleEndian(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
  return out;
}

// The canonical 44-byte header of a 16-bit mono PCM WAV at 44 100 Hz.
std::string plainWavHeader(std::uint32_t samples) {
  return "RIFF" + littleEndian(36 + 2 * samples, 4) + "WAVEfmt " + littleEndian(16, 4) +
         littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(44100, 4) + littleEndian(88200, 4) +
         littleEndian(2, 2) + littleEndian(16, 2) + "data" + littleEndian(2 * samples, 4);
}

TEST(RenderTool, WavIsThePlainHeaderAndTheRawSamples) {
  ScratchFolder folder;
  ASSERT_EQ(runTool("--blocks 3 --output -", folder.file("raw")).status, 0);
  const ToolRun run = runTool("--blocks 3 --output " + quoted(folder.file("out.wav")), "/dev/null");
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_TRUE(fileText(folder.file("out.wav")) ==
              plainWavHeader(3 * kBlockSamples) + fileText(folder.file("raw")));
}

// Past the plain format's 32-bit sizes a WAV is written as RF64; shorter ones stay plain.
TEST(RenderTool, LongWavIsWrittenAsRf64) {
  const std::uint64_t plainMost = (0xFFFFFFFFull - 36) / 2;
  EXPECT_EQ(audioFileFormat("a.wav", plainMost), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(audioFileFormat("a.WAV", plainMost + 1), SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
  EXPECT_EQ(audioFileFormat("a.flac", plainMost + 1), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(audioFileFormat("a.seq", 0), 0);

  // The RF64 writer's header, read back: a writer told of a long render that
  // stops early still writes true sizes.
  ScratchFolder folder;
  std::string error;
  auto writer = AudioFileWriter::open(folder.file("long.wav"), plainMost + 1, &error);
  ASSERT_TRUE(writer) << error;
  std::vector<std::int16_t> samples(kBlockSamples, 1234);
  ASSERT_TRUE(writer->write(samples.data(), samples.size(), &error)) << error;
  ASSERT_TRUE(writer->finish(&error)) << error;
  SF_INFO info{};
  SNDFILE* file = sf_open(folder.file("long.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
  EXPECT_EQ(info.frames, sf_count_t(kBlockSamples));
  std::vector<std::int16_t> back(kBlockSamples);
  EXPECT_EQ(sf_read_short(file, back.data(), sf_count_t(back.size())), sf_count_t(back.size()));
  sf_close(file);
  EXPECT_EQ(back, samples);
}

struct OutputCase {
  const char* name;
  const char* output;  // the --output name in the folder
  std::function<void(const ScratchFolder&)> setUp;
  int status;
  const char* reason;  // in the message, when the status is not 0
  std::function<void(const ScratchFolder&)> check;
  // libsndfile's Vorbis encoder leaks its buffers when a write fails (it does
  // so with its own file functions too); the leak check is off for that run.
  bool libraryLeaks = false;
};
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

const std::string kOldOutput = "the old output, which must survive";

void makeOld(const ScratchFolder& folder, const std::string& name, mode_t mode) {
  writeText(folder.file(name), kOldOutput);
  ASSERT_EQ(chmod(folder.file(name).c_str(), mode), 0);
  giveToOrdinaryUser(folder.file(name));
}
bool isNewWav(const std::string& path) { return fileText(path).substr(0, 4) == "RIFF"; }
mode_t modeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::vector<OutputCase> outputCases() {
  auto fullDisk = [](const char* name) {
    return [name](const ScratchFolder& folder) {
      ASSERT_EQ(symlink("/dev/full", folder.file(name).c_str()), 0);
    };
  };
  return {
      {"a link keeps its place and its file is replaced", "link.wav",
       [](const ScratchFolder& folder) {
         makeOld(folder, "real.wav", 0644);
         ASSERT_EQ(symlink("real.wav", folder.file("link.wav").c_str()), 0);
       },
       0, "",
       [](const ScratchFolder& folder) {
         struct stat info {};
         ASSERT_EQ(lstat(folder.file("link.wav").c_str(), &info), 0);
         EXPECT_TRUE(S_ISLNK(info.st_mode));
         EXPECT_TRUE(isNewWav(folder.file("real.wav")));
       }},
      {"a private file stays private", "private.wav",
       [](const ScratchFolder& folder) { makeOld(folder, "private.wav", 0600); }, 0, "",
       [](const ScratchFolder& folder) {
         EXPECT_TRUE(isNewWav(folder.file("private.wav")));
         EXPECT_EQ(modeOf(folder.file("private.wav")), 0600u);
       }},
      {"a read-only file is refused", "readonly.wav",
       [](const ScratchFolder& folder) { makeOld(folder, "readonly.wav", 0444); }, 2,
       "Permission denied",
       [](const ScratchFolder& folder) {
         EXPECT_EQ(fileText(folder.file("readonly.wav")), kOldOutput);
       }},
      {"a writable file in a locked folder is written in place", "song.wav",
       [](const ScratchFolder& folder) {
         makeOld(folder, "song.wav", 0644);
         ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
       },
       0, "", [](const ScratchFolder& folder) { EXPECT_TRUE(isNewWav(folder.file("song.wav"))); }},
      {"a full disk for wav", "full.wav", fullDisk("full.wav"), 2, "No space left on device",
       nullptr},
      {"a full disk for flac", "full.flac", fullDisk("full.flac"), 2, "No space left on device",
       nullptr},
      {"a full disk for ogg", "full.ogg", fullDisk("full.ogg"), 2, "No space left on device",
       nullptr, true},
  };
}

class RenderOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(RenderOutput, OldFileIntactOrNewOneCompleteAndNothingLeft) {
  const OutputCase& c = GetParam();
  ScratchFolder folder;
  giveToOrdinaryUser(folder.path());
  c.setUp(folder);
  const std::vector<std::string> before = folder.names();
  const ToolRun run =
      runTool("--blocks 4 --output " + quoted(folder.file(c.output)), "/dev/null",
              c.libraryLeaks ? "export ASAN_OPTIONS=detect_leaks=0; " : "", asOrdinaryUser());
  chmod(folder.path().c_str(), 0700);
  EXPECT_EQ(run.status, c.status) << run.stderrText;
  EXPECT_NE(run.stderrText.find(c.reason), std::string::npos) << run.stderrText;
  EXPECT_EQ(folder.names(), before) << "nothing may be left beside the output";
  if (c.check) c.check(folder);
}

INSTANTIATE_TEST_SUITE_P(RenderTool, RenderOutput, ::testing::ValuesIn(outputCases()),
                         [](const auto& info) { return testNameOf(info.param.name); });

// A write that fails midway on a regular file, for every format (the
// file-size limit stands in for a full disk): the system's reason, the old
// file whole, no temporary file.
TEST(RenderTool, FailedWriteOfEveryFormatLeavesTheOldFile) {
  for (const char* name : {"out.wav", "out.flac", "out.ogg"}) {
    SCOPED_TRACE(name);
    ScratchFolder folder;
    writeText(folder.file(name), kOldOutput);
    const ToolRun run = runTool("--blocks 200 --output " + quoted(folder.file(name)), "/dev/null",
                                "trap '' XFSZ; ulimit -f 8; ");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.stderrText.find("File too large"), std::string::npos) << run.stderrText;
    EXPECT_EQ(fileText(folder.file(name)), kOldOutput);
    EXPECT_EQ(folder.names(), std::vector<std::string>{name});
  }
}

// SIGINT, SIGTERM or SIGHUP during a long render: exit 128 + the signal's
// number, the old file whole and no temporary file left.
class InterruptedRender : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedRender, LeavesTheOldFileAndNoPartialFile) {
  ScratchFolder folder;
  writeText(folder.file("long.wav"), kOldOutput);
  const std::string output = folder.file("long.wav");
  const pid_t child = fork();
  if (child == 0) {
    execl(VIMBREL_RENDER_PATH, VIMBREL_RENDER_PATH, "--seconds", "86400", "--output",
          output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits until the new file is being written beside the old one.
  for (int i = 0; i < 2000 && folder.names().size() < 2; ++i) usleep(5000);
  ASSERT_EQ(folder.names().size(), 2u) << "the render never started its file";
  kill(child, GetParam());
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam());
  EXPECT_EQ(fileText(output), kOldOutput);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"long.wav"});
}

INSTANTIATE_TEST_SUITE_P(RenderTool, InterruptedRender, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// "-" is the standard stream for the input and for --resave, as for --output.
TEST(RenderTool, DashIsTheStandardStream) {
  ScratchFolder folder;
  const std::string text = crlf(replaced(kDefaultFileLf, "bpm = 125.000000", "bpm = 97.000000"));
  writeText(folder.file("in.seq"), text);
  const ToolRun toStdout =
      runTool(quoted(folder.file("in.seq")) + " --resave -", folder.file("out"));
  EXPECT_EQ(toStdout.status, 0) << toStdout.stderrText;
  EXPECT_EQ(fileText(folder.file("out")), text);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.seq", "out"})) << "no file named -";

  const ToolRun fromStdin = runTool(
      "- --resave " + quoted(folder.file("again.seq")) + " <" + quoted(folder.file("in.seq")),
      "/dev/null");
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.stderrText;
  EXPECT_EQ(fileText(folder.file("again.seq")), text);

  EXPECT_EQ(
      runTool("- --resave - --output - <" + quoted(folder.file("in.seq")), "/dev/null").status, 2)
      << "two outputs on one stream";
}

// Inputs that never end are read up to the bound and rendered as corrupt files.
TEST(RenderTool, EndlessInputsEndCorrupt) {
  const ToolRun zeros = runTool("/dev/zero --blocks 1 --output -", "/dev/null");
  EXPECT_EQ(zeros.status, 3) << zeros.stderrText;
  EXPECT_EQ(zeros.stderrText, "vimbrel-render: \"/dev/zero\": Looks like that file is corrupt.\n");

  const ToolRun spaces =
      runTool("- --blocks 1 --output -", "/dev/null", "tr '\\0' ' ' </dev/zero | ");
  EXPECT_EQ(spaces.status, 3) << spaces.stderrText;
  EXPECT_NE(spaces.stderrText.find("stopped reading the standard input"), std::string::npos)
      << spaces.stderrText;
  EXPECT_NE(spaces.stderrText.find("the standard input: Looks like that file is corrupt."),
            std::string::npos);
}

}  // namespace
