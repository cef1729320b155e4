// Saving and loading whole files: round trips, safe replacement, permissions, links and failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "engine/EngineState.h"
#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

// Drives saveSequence and loadSequence on real files in a ScratchFolder, and the text writer and
// reader directly where no file is needed. The round trips set up a state, write it, change or
// reset the state, read the text back, then compare fields or bytes. The failure tests compare the
// reported error with strerror's text and check what is left on disk or in memory. Most tests work
// on shared engine state, so a test sets the fields it relies on first, and process-wide settings
// such as the umask are put back.
TEST(SaveSequence, DefaultStateSavesAndLoadsUnchanged) {
  ScratchFolder folder;
  const std::string path = folder.file("default.seq");
  resetToStartupState();
  const FileFields startup = fileFields();
  const SaveOutcome saved = saveSequence(path);
  ASSERT_TRUE(saved.saved) << saved.error;
  EXPECT_EQ(fileText(path), defaultFileCrlf());

  // Moves the state away from the startup values, so that the equality below has to come from the
  // file and not from fields left over from before the save.
  applyBusyState();
  const LoadOutcome loaded = loadSequence(path);
  EXPECT_TRUE(loaded.opened);
  EXPECT_TRUE(loaded.sound);
  EXPECT_TRUE(fileFields() == startup);
  // Listing the whole folder also shows that the save left no temporary file beside the result.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"default.seq"});
}

// Every field of the five records in the row and the place of the row that the
// file's layout gives it: a state whose every value differs is written as
// exactly this text, and reading the text back gives exactly that state.
TEST(SaveSequence, EveryFieldHasItsOwnPlaceInTheFile) {
  // The factors 7 and 3 give each track its own shift of a five-step pattern, so swapped tracks,
  // or steps taken for tracks, show up. Track 0 gives 0, 2, 4, 1, 3 for steps 0 to 4, written as
  // 10010; track 1 gives 3, 0, 2, 4, 1, written as 01001.
  const auto fill = [](Engine& e) {
    for (int s = 0; s < kSteps; ++s) {
      for (int t = 0; t < kTracks; ++t) e.sequence.steps[s][t] = (s * 7 + t * 3) % 5 < 2 ? 1 : 0;
      e.sequence.blend[s] = float(s + 1) / 64;  // sixty-fourths have six decimals
    }
    e.master = {97.0f, {1, 0, 0, 1}, 0.75f, {0.125f, 0.25f, 0.375f, 0.625f}};
    // The drums take different sixty-fourths, 1/64 to 8/64 here and 33/64 to 40/64 for the snare,
    // so exchanging two fields or the two drums changes the text. Being exact in six decimals,
    // they can be compared for equality after reading.
    e.bassDrum = {0.015625f, 0.03125f, 0.046875f, {0.0625f, 0.078125f}, {0.09375f, 0.109375f},
                  0.125f};
    e.snareDrum = {0.515625f, 0.53125f, 0.546875f, {0.5625f, 0.578125f}, {0.59375f, 0.609375f},
                   0.625f};
    e.delay = {0.25f, 0.375f};
  };
  const char expected[] = R"(// Sequence
sequence0 = 10010100101001010010100101001010
sequence1 = 01001010010100101001010010100101
sequence2 = 10100101001010010100101001010010
sequence3 = 01010010100101001010010100101001
blend = 0.015625 0.031250 0.046875 0.062500 0.078125 0.093750 0.109375 0.125000 0.140625 0.156250 0.171875 0.187500 0.203125 0.218750 0.234375 0.250000 0.265625 0.281250 0.296875 0.312500 0.328125 0.343750 0.359375 0.375000 0.390625 0.406250 0.421875 0.437500 0.453125 0.468750 0.484375 0.500000 

// Master
enable = 1001
volume = 0.750000 
bpm = 97.000000 
gain = 0.125000 0.250000 0.375000 0.625000 

// BassDrum
ampDecay = 0.015625 
oscBlend = 0.031250 
freqDecay = 0.046875 
pitch = 0.062500 0.078125 
cutoff = 0.093750 0.109375 
resonance = 0.125000 

// SnareDrum
ampDecay = 0.515625 
oscBlend = 0.531250 
freqDecay = 0.546875 
pitch = 0.562500 0.578125 
cutoff = 0.593750 0.609375 
resonance = 0.625000 

// Delay
delay = 0.250000 
feedback = 0.375000 
)";
  const auto state = std::make_unique<Engine>();
  fill(*state);
  EXPECT_EQ(sequenceFileText(*state), crlf(expected));

  const auto loaded = std::make_unique<Engine>();
  // The literal goes in with its bare LF line ends, though the writer produces CR LF, so this also
  // holds the reader to accepting both.
  ASSERT_TRUE(readSequenceText(*loaded, expected, std::strlen(expected)));
  const auto records = [](const Engine& e) {
    return FileFields{e.sequence, e.master, e.bassDrum, e.snareDrum, e.delay};
  };
  EXPECT_TRUE(records(*loaded) == records(*state));
}

// Any state comes back to six decimals, and saving what was loaded writes the same bytes.
TEST(SaveSequence, RandomStatesSurviveToSixDecimals) {
  ScratchFolder folder;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> knob(0.0f, 1.0f);
  for (int round = 0; round < 20; ++round) {
    resetToStartupState();
    for (int s = 0; s < kSteps; ++s) {
      for (int t = 0; t < kTracks; ++t) Sequence.steps[s][t] = int(random() % 2);
      Sequence.blend[s] = knob(random);
    }
    // Spreads the tempo from 1 to 300, where floats are much coarser than in the 0 to 1 range of
    // the knobs; the tolerances below differ for that reason.
    Master.bpm = 1.0f + 299.0f * knob(random);
    Master.volume = knob(random);
    BassDrum.pitch[1] = knob(random);
    SnareDrum.resonance = knob(random);
    Delay.feedback = knob(random);
    const FileFields original = fileFields();
    ASSERT_TRUE(saveSequence(folder.file("a.seq")).saved);

    resetEngine();
    ASSERT_TRUE(loadSequence(folder.file("a.seq")).sound);
    const FileFields loaded = fileFields();
    EXPECT_EQ(
        std::memcmp(loaded.sequence.steps, original.sequence.steps, sizeof original.sequence.steps),
        0);
    // Writing six decimals can move a value by 5e-7, and reading it back rounds to a float again;
    // 6e-8 is about the spacing of floats just below 1.
    for (int s = 0; s < kSteps; ++s)
      EXPECT_NEAR(loaded.sequence.blend[s], original.sequence.blend[s], 5e-7 + 6e-8);
    // Between 256 and 512 floats lie 2^-15 apart, about 3.1e-5, so rounding to the nearest one can
    // add up to about 1.53e-5.
    EXPECT_NEAR(loaded.master.bpm, original.master.bpm, 5e-7 + 1.6e-5);
    EXPECT_NEAR(loaded.delay.feedback, original.delay.feedback, 5e-7 + 6e-8);
    ASSERT_TRUE(saveSequence(folder.file("b.seq")).saved);
    // The bytes settle after one trip. Where floats are closer than a millionth, the one nearest
    // the printed decimal prints as that decimal again; where they are wider apart, the decimal
    // leads back to the same float.
    EXPECT_EQ(fileText(folder.file("a.seq")), fileText(folder.file("b.seq")));
  }
}

// Any state at all, infinities and NaNs of either sign included, loads back
// from its file as sound, and saving it again writes the same bytes.
TEST(SaveSequence, EveryStateSavesLoadsAndSavesAgainByteForByte) {
  std::mt19937 random(12);
  // Picks each of the first five kinds one time in eight and a raw bit pattern the other three
  // times, so special values turn up often among the 32 blend values of a round.
  auto anyFloat = [&random]() {
    switch (random() % 8) {
      case 0:
        return INFINITY;
      case 1:
        return -INFINITY;
      case 2:
        return std::numeric_limits<float>::quiet_NaN();
      case 3:
        return -std::numeric_limits<float>::quiet_NaN();
      case 4:
        return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
      default: {  // any bit pattern: huge, tiny, subnormal, negative, NaNs with payloads
        const std::uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
    }
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    for (int s = 0; s < kSteps; ++s) {
      // Gives -1, 0 or 1. The writer turns any non-zero int into 1, so a -1 comes back as 1: the
      // state may change over the trip while the text does not.
      for (int t = 0; t < kTracks; ++t) Sequence.steps[s][t] = int(random() % 3) - 1;
      Sequence.blend[s] = anyFloat();
    }
    for (int t = 0; t < kTracks; ++t) {
      Master.enable[t] = int(random() % 3) - 1;
      Master.gain[t] = anyFloat();
    }
    for (float* field : {&Master.volume, &Master.bpm, &Delay.delay, &Delay.feedback})
      *field = anyFloat();
    for (DrumParams* drum : {&BassDrum, &SnareDrum})
      for (float* field : {&drum->ampDecay, &drum->oscBlend, &drum->freqDecay, &drum->pitch[0],
                           &drum->pitch[1], &drum->cutoff[0], &drum->cutoff[1], &drum->resonance})
        *field = anyFloat();
    const std::string saved = writtenFile();

    resetEngine();
    const ReadOutcome loaded = readText(saved);
    ASSERT_EQ(loaded.failedItems, std::vector<int>{}) << saved;
    ASSERT_EQ(loaded.sound, 1);
    // Text is compared and not fields, because the file keeps a NaN's sign but not its payload,
    // and drops digits past the sixth decimal.
    ASSERT_EQ(writtenFile(), saved);
  }
}

// A write that fails midway (here: the file-size limit, as a full disk would)
// must leave the old file whole and no temporary file behind.
TEST(SaveSequence, FailedWriteLeavesTheOldFileAsItWas) {
  ScratchFolder folder;
  const std::string path = folder.file("song.seq");
  const std::string old = "the old file, which must survive\n";
  writeText(path, old);

  resetToStartupState();
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the write
  // fail with EFBIG, which the save can report.
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Copying the old limits keeps the hard limit as it was, so the soft one can be raised again
  // afterwards without privileges.
  rlimit small = previous;
  small.rlim_cur = 100;  // bytes: the file needs 985
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const SaveOutcome outcome = saveSequence(path);
  // The limit covers the whole process, so it is lifted before the checks, which may themselves
  // write output.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(outcome.saved);
  EXPECT_EQ(outcome.error, std::strerror(EFBIG));
  EXPECT_EQ(fileText(path), old);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"song.seq"});
}

// Covers four targets in turn: a new file, an existing file with its own mode, a link to a file
// and a link whose target does not exist yet. The umask is fixed at 022 to make the new file's
// mode predictable: 0666 without 022 is 0644.
TEST(SaveSequence, KeepsPermissionsAndReplacesWhatALinkPointsTo) {
  ScratchFolder folder;
  resetToStartupState();
  const mode_t previousMask = umask(022);

  const std::string fresh = folder.file("fresh.seq");
  ASSERT_TRUE(saveSequence(fresh).saved);
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "a new file gets 0666 less the umask";

  const std::string kept = folder.file("kept.seq");
  writeText(kept, "old");
  // 0640 differs from the 0644 a new file would get, so a replacement that lost the old mode would
  // be noticed.
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  ASSERT_TRUE(saveSequence(kept).saved);
  ASSERT_EQ(stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(fileText(kept), defaultFileCrlf());

  const std::string link = folder.file("link.seq");
  // The save above already left the default text here; without old text put back, the check after
  // saving through the link would prove nothing.
  writeText(kept, "old");
  ASSERT_EQ(symlink("kept.seq", link.c_str()), 0);
  ASSERT_TRUE(saveSequence(link).saved);
  // lstat describes the link itself, where stat would follow it and report on kept.seq.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link must stay a link";
  EXPECT_EQ(fileText(kept), defaultFileCrlf());

  const std::string dangling = folder.file("dangling.seq");
  // The relative target is resolved from the link's own folder, so the save has to create made.seq
  // there and not in the working directory.
  ASSERT_EQ(symlink("made.seq", dangling.c_str()), 0);
  ASSERT_TRUE(saveSequence(dangling).saved);
  EXPECT_EQ(fileText(folder.file("made.seq")), defaultFileCrlf());

  umask(previousMask);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"dangling.seq", "fresh.seq", "kept.seq",
                                                      "link.seq", "made.seq"}));
}

// Neither a missing parent folder nor a folder given as the target may be reported as saved, and
// the folder must still be empty afterwards, with no temporary file left.
TEST(SaveSequence, ReportsWhatCannotBeWritten) {
  ScratchFolder folder;
  resetToStartupState();
  const SaveOutcome missingFolder = saveSequence(folder.file("nowhere/a.seq"));
  EXPECT_FALSE(missingFolder.saved);
  EXPECT_EQ(missingFolder.error, std::strerror(ENOENT));
  const SaveOutcome intoFolder = saveSequence(folder.file(""));
  EXPECT_FALSE(intoFolder.saved);
  EXPECT_EQ(intoFolder.error, std::strerror(EISDIR));
  EXPECT_TRUE(folder.names().empty());
}

// A path that cannot be opened leaves the fields alone, whereas a file that opens but has a bad
// row is still applied and reported as unsound. Callers therefore need both opened and sound to
// tell the cases apart.
TEST(LoadSequence, ReportsWhatCannotBeReadAndChangesNothing) {
  ScratchFolder folder;
  resetToStartupState();
  applyBusyState();
  const FileFields before = fileFields();
  const LoadOutcome missing = loadSequence(folder.file("missing.seq"));
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.error, std::strerror(ENOENT));
  const LoadOutcome aFolder = loadSequence(folder.file(""));
  EXPECT_FALSE(aFolder.opened);
  EXPECT_EQ(aFolder.error, std::strerror(EISDIR));
  EXPECT_TRUE(fileFields() == before);

  // Misspells the key of one row and keeps its value, so the key comparison fails while the number
  // after it can still be read.
  writeText(folder.file("bad.seq"), crlf(replaced(kDefaultFileLf, "bpm", "BPM")));
  const LoadOutcome bad = loadSequence(folder.file("bad.seq"));
  EXPECT_TRUE(bad.opened);
  EXPECT_FALSE(bad.sound);
  EXPECT_EQ(Master.bpm, 125.0f) << "the misspelt row's value is applied all the same";
}

}  // namespace
