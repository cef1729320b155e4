// Loads from sources that never end, never send, or are far too large: each ends, corrupt, with
// what was read applied.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "engine/EngineState.h"
#include "seqfile/SequenceReader.h"
#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/EngineReset.h"

namespace {

// The start of a file whose first five rows are sound: the first section and
// the first track, with step 1 set where the default pattern has it clear.
const std::string kSoundStart = "// Sequence\r\nsequence0 = 11001000100010001000100010001001\r\n";

bool startWasApplied() { return Sequence.steps[1][0] == 1 && Sequence.steps[0][0] == 1; }

// Something that stays alive while the load runs and is ended after it.
struct Source {
  std::string path;
  int keptOpen = -1;  // a write end held open (the writer stalls), closed after the load
  pid_t writer = -1;  // a process writing without end, killed after the load
};

void writeAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

// A FIFO opened for reading and writing, which never blocks and counts as a
// writer while it is open; `bytes` wait in it for the reader.
int openFifo(const std::string& path, const std::string& bytes) {
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  writeAll(fd, bytes);
  return fd;
}

struct BoundCase {
  const char* name;
  std::function<Source(const ScratchFolder&)> source;
  int stoppedEarly;  // what the reader reports: 0, EFBIG or ETIMEDOUT
  std::function<void()> check;
};
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

std::vector<BoundCase> boundCases() {
  return {
      {"the zero device ends at the name bound",
       [](const ScratchFolder&) { return Source{"/dev/zero"}; }, 0,
       [] { EXPECT_EQ(Sequence.steps[0][0], 0) << "its zero bytes are read as clear steps"; }},
      {"a sparse file of 2 GB",
       [](const ScratchFolder& folder) {
         const std::string path = folder.file("huge.seq");
         const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         EXPECT_EQ(ftruncate(fd, off_t(2) << 30), 0);
         close(fd);
         return Source{path};
       },
       0, nullptr},
      {"more white space than the bound allows",
       [](const ScratchFolder& folder) {
         const std::string path = folder.file("spaces.seq");
         writeText(path, kSoundStart + std::string(SequenceReader::kMaxInputBytes, ' ') + "0.5");
         return Source{path};
       },
       EFBIG, [] { EXPECT_TRUE(startWasApplied()); }},
      {"a pipe fed without end",
       [](const ScratchFolder& folder) {
         const int fd = openFifo(folder.file("endless"), kSoundStart);
         const pid_t child = fork();
         if (child == 0) {
           const std::string spaces(65536, ' ');
           for (;;) writeAll(fd, spaces);
         }
         close(fd);
         return Source{folder.file("endless"), -1, child};
       },
       EFBIG, [] { EXPECT_TRUE(startWasApplied()); }},
      {"a pipe whose writer stalls",
       [](const ScratchFolder& folder) {
         return Source{folder.file("stalled"), openFifo(folder.file("stalled"), kSoundStart)};
       },
       ETIMEDOUT, [] { EXPECT_TRUE(startWasApplied()); }},
      // Opened without waiting, it would read as ended at once: it waits its
      // second for a writer, as any pipe waits for data.
      {"a pipe that no program opens for writing waits its second",
       [](const ScratchFolder& folder) {
         const std::string path = folder.file("unwritten");
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return Source{path};
       },
       ETIMEDOUT, [] { EXPECT_EQ(Sequence.steps[0][0], 1) << "nothing was read"; }},
  };
}

class BoundedLoad : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedLoad, EndsCorruptWithWhatWasReadApplied) {
  ScratchFolder folder;
  resetToStartupState();
  const Source source = GetParam().source(folder);
  const LoadOutcome outcome = loadSequence(source.path);
  if (source.keptOpen >= 0) close(source.keptOpen);
  if (source.writer > 0) {
    kill(source.writer, SIGKILL);
    waitpid(source.writer, nullptr, 0);
  }
  EXPECT_TRUE(outcome.opened) << outcome.error;
  EXPECT_FALSE(outcome.sound);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.stoppedEarly, GetParam().stoppedEarly);
  if (GetParam().check) GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(SequenceReader, BoundedLoad, ::testing::ValuesIn(boundCases()),
                         [](const auto& info) { return testNameOf(info.param.name); });

// The bound is exact: a sound file of exactly kMaxInputBytes reads sound, one
// byte more inside it does not.
TEST(SequenceReader, BoundIsExact) {
  const std::string file = defaultFileCrlf();
  const std::size_t padding = SequenceReader::kMaxInputBytes - file.size();
  const std::string atBound = replaced(file, "blend = ", "blend = " + std::string(padding, ' '));
  ASSERT_EQ(atBound.size(), SequenceReader::kMaxInputBytes);
  resetToStartupState();
  SequenceReader fits(atBound.data(), atBound.size());
  EXPECT_TRUE(readSequence(fits).sound);

  const std::string overBound = replaced(atBound, "blend = ", "blend =  ");
  SequenceReader over(overBound.data(), overBound.size());
  const LoadOutcome cut = readSequence(over);
  EXPECT_FALSE(cut.sound) << "the last line end lies past the bound";
  EXPECT_EQ(cut.stoppedEarly, EFBIG);
}

}  // namespace
