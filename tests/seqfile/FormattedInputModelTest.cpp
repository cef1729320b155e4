// The reader against the C library's own formatted input, on thousands of damaged files.
//
// The file's reads are defined as the formatted reads "// %s\n", "%s = ", "%c"
// and "%f ". This model makes exactly those calls with fscanf on the text with
// its CR LF pairs folded, and the reader must agree with it on every result
// and every field. One known difference is kept out of the model rather than
// copied into the reader: glibc's "%f" also takes words ("infinity", "NAN",
// "nan(...)") and hexadecimal forms, where the reader takes only the writer's
// own "inf", "-inf", "nan" and "-nan" (the model lets glibc read those and
// imitates the reader before any other word; the damage never writes an "x").
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "common/BoundedCompare.h"
#include "engine/EngineState.h"
#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/EngineReset.h"

namespace {

class FormattedInputModel {
 public:
  explicit FormattedInputModel(std::FILE* stream) : stream_(stream) {}

  int section(const char* name) {
    char read[256];
    return std::fscanf(stream_, "// %255s\n", read) == 1 && matches(name, read);
  }
  int bits(const char* key, unsigned count, int* values, unsigned stride) {
    const int result = keyRead(key);
    for (unsigned i = 0; i < count; ++i) {
      char c;
      if (std::fscanf(stream_, "%c", &c) == 1) values[i * stride] = c == '1';
    }
    return result;
  }
  int floats(const char* key, unsigned count, float* values, unsigned stride) {
    const int result = keyRead(key);
    for (unsigned i = 0; i < count; ++i) {
      if (std::fscanf(stream_, " ") < 0) continue;
      const int next = std::fgetc(stream_);
      if (next == EOF) continue;
      std::ungetc(next, stream_);
      if (!takesWord()) continue;
      if (std::fscanf(stream_, "%f ", &values[i * stride]) < 0) continue;
    }
    return result;
  }

  // The 28 reads, in file order, as the Load command makes them.
  int readAll(int (&results)[kSequenceItems]) {
    int item = 0;
    int sound = 1;
    auto note = [&](int result) {
      results[item++] = result;
      sound &= result;
    };
    note(section("Sequence"));
    for (unsigned t = 0; t < 4; ++t) {
      char key[16];
      std::snprintf(key, sizeof key, "sequence%u", t);
      note(bits(key, 32, &Sequence.steps[0][0] + t, 4));
    }
    note(floats("blend", 32, Sequence.blend, 1));
    note(section("Master"));
    note(bits("enable", 4, Master.enable, 1));
    note(floats("volume", 1, &Master.volume, 1));
    note(floats("bpm", 1, &Master.bpm, 1));
    note(floats("gain", 4, Master.gain, 1));
    for (DrumParams* drum : {&BassDrum, &SnareDrum}) {
      note(section(drum == &BassDrum ? "BassDrum" : "SnareDrum"));
      note(floats("ampDecay", 1, &drum->ampDecay, 1));
      note(floats("oscBlend", 1, &drum->oscBlend, 1));
      note(floats("freqDecay", 1, &drum->freqDecay, 1));
      note(floats("pitch", 2, drum->pitch, 1));
      note(floats("cutoff", 2, drum->cutoff, 1));
      note(floats("resonance", 1, &drum->resonance, 1));
    }
    note(section("Delay"));
    note(floats("delay", 1, &Delay.delay, 1));
    note(floats("feedback", 1, &Delay.feedback, 1));
    return sound;
  }

 private:
  static int matches(const char* expected, const char* read) {
    return boundedCompare(expected, read, SIZE_MAX) == 0;
  }
  // Of glibc's words, "%f" is left to read only the writer's own spellings
  // ("inf", "-inf", "nan", "-nan" before white space or the end); before any
  // other word the reader takes the sign alone and stores nothing, and so does
  // the model. False when the value is not to be read.
  bool takesWord() {
    const long start = std::ftell(stream_);
    char word[6] = {};
    int length = 0;
    for (int c; length < 5 && (c = std::fgetc(stream_)) != EOF && !std::isspace(c);)
      word[length++] = char(c);
    std::fseek(stream_, start, SEEK_SET);
    const bool signed_ = word[0] == '+' || word[0] == '-';
    const char first = word[signed_ ? 1 : 0];
    if (first == '\0' || std::strchr("iInN", first) == nullptr) return true;
    for (const char* spelling : {"inf", "-inf", "nan", "-nan"})
      if (std::strcmp(word, spelling) == 0) return true;
    if (signed_) std::fgetc(stream_);
    return false;
  }
  int keyRead(const char* key) {
    char read[256];
    return std::fscanf(stream_, "%255s = ", read) == 1 && matches(key, read);
  }
  std::FILE* stream_;
};

std::string foldedCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Damage: deleted runs, inserted and overwritten pieces that matter to the reads.
std::string damaged(std::string text, std::mt19937& random) {
  // A name longer than the reader's buffer, inserted now and then.
  static const std::string longName(300, 'k');
  static const char* const pieces[] = {" ",  "\r", "\n", "\r\n", "=",   "1",   "0",      "/",
                                       "//", "e",  "-",  ".",    "\t",  "+",   "Master", "1e",
                                       "E+", "00", "q",  "\v",   "nan", "inf", "INF"};
  constexpr std::size_t kPieces = sizeof pieces / sizeof *pieces;
  const int changes = 1 + int(random() % 10);
  for (int c = 0; c < changes; ++c) {
    const std::size_t at = random() % (text.size() + 1);
    switch (random() % 3) {
      case 0:
        if (at < text.size()) text.erase(at, 1 + random() % 3);
        break;
      case 1:
        text.insert(at, random() % 50 == 0 ? longName.c_str() : pieces[random() % kPieces]);
        break;
      default:
        if (at < text.size()) text[at] = pieces[random() % kPieces][0];
    }
  }
  return text;
}

TEST(SequenceReader, AgreesWithFormattedInputOnDamagedFiles) {
  std::mt19937 random(1234);
  const std::string original = defaultFileCrlf();
  int unsound = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = damaged(original, random);
    const std::string folded = foldedCrLf(text);
    if (folded.empty()) continue;

    resetToStartupState();
    std::FILE* stream = fmemopen(const_cast<char*>(folded.data()), folded.size(), "r");
    ASSERT_NE(stream, nullptr);
    int modelResults[kSequenceItems];
    const int modelSound = FormattedInputModel(stream).readAll(modelResults);
    std::fclose(stream);
    const FileFields model = fileFields();

    resetToStartupState();
    const ReadOutcome outcome = readText(text);
    std::vector<int> modelFailed;
    for (int i = 0; i < kSequenceItems; ++i)
      if (modelResults[i] != 1) modelFailed.push_back(i + 1);
    ASSERT_EQ(outcome.failedItems, modelFailed) << "file:\n" << text;
    ASSERT_EQ(outcome.sound, modelSound);
    ASSERT_TRUE(fileFields() == model) << "fields differ; file:\n" << text;
    unsound += 1 - modelSound;
  }
  EXPECT_GT(unsound, 10000) << "the damage should mostly break the files";
}

}  // namespace
