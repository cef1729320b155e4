// The reader against the file format's edge cases, and its numbers against strtof.
#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "seqfile/CLocale.h"
#include "seqfile/SequenceReader.h"
#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

// Feeds texts to SequenceReader and checks both which of the 28 items fail and what ends up in the
// engine's globals. Most texts are the default file with one place changed, held in tables whose
// cases each become a named test. The reads go by position: a wrong key fails its item, but a
// number found there is still stored, and leftover characters go to the next read, so one change
// can upset many items. Tests reset the globals before reading because a failed read leaves old
// values in place. The last test compares single numbers bit for bit with strtof_l().
TEST(SequenceReader, DefaultFileReadsSoundIntoEveryField) {
  resetToStartupState();
  const FileFields startup = fileFields();
  applyBusyState();
  // Without a difference at this point, the final comparison would pass even if the reader stored
  // nothing.
  ASSERT_FALSE(fileFields() == startup);

  const ReadOutcome outcome = readText(defaultFileCrlf());
  EXPECT_EQ(outcome.sound, 1);
  EXPECT_EQ(outcome.failedItems, std::vector<int>{});
  EXPECT_TRUE(fileFields() == startup);
}

// Layouts that other programs or hands may write: they read as the default file does.
struct LayoutCase {
  const char* name;
  std::string text;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

std::vector<LayoutCase> looserLayouts() {
  std::string noBlankLines = kDefaultFileLf;
  // Each pass removes one line feed of a pair and searches again from the start, so longer runs
  // also shrink to one.
  for (auto at = noBlankLines.find("\n\n"); at != std::string::npos; at = noBlankLines.find("\n\n"))
    noBlankLines.erase(at, 1);
  std::string noTrailingSpaces = kDefaultFileLf;
  for (auto at = noTrailingSpaces.find(" \n"); at != std::string::npos;
       at = noTrailingSpaces.find(" \n"))
    noTrailingSpaces.erase(at, 1);
  std::string noLastLineEnd = defaultFileCrlf();
  // Drops the final CR LF, which is two characters.
  noLastLineEnd.resize(noLastLineEnd.size() - 2);
  // The row keeps its last two numbers from the default text. crlf() later turns the \r\n written
  // here into \r\r\n, so a lone CR is left over as white space between numbers.
  std::string spread =
      replaced(kDefaultFileLf, "gain = 0.500000 0.500000 ", "gain\t \v=\f\n\n0.5\t\t\n 0.50\r\n");
  spread = replaced(spread, "\n// BassDrum", "\r\n \t\n// BassDrum");
  // The key, the equals sign and the number stand on three lines, and 1 must read as 1.000000
  // does.
  spread = replaced(spread, "volume = 1.000000 ", "volume\n=\n1");
  return {
      {"bare line feeds", kDefaultFileLf},
      {"no blank lines", crlf(noBlankLines)},
      {"no spaces at the ends of rows", crlf(noTrailingSpaces)},
      {"no last line end", noLastLineEnd},
      {"white space of every kind around = and numbers and sections", crlf(spread)},
      {"lines after the last row", defaultFileCrlf() + "// More\r\nnoise = 1 2 3\r\n\x01\xff"},
  };
}

class LooserLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LooserLayout, ReadsLikeTheDefaultFile) {
  resetToStartupState();
  const FileFields startup = fileFields();
  applyBusyState();
  const ReadOutcome outcome = readText(GetParam().text);
  EXPECT_EQ(outcome.failedItems, std::vector<int>{});
  EXPECT_EQ(outcome.sound, 1);
  EXPECT_TRUE(fileFields() == startup);
}

// The names must stay distinct after testNameOf() has dropped spaces and punctuation, since
// GoogleTest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(SequenceReader, LooserLayout, ::testing::ValuesIn(looserLayouts()),
                         [](const auto& info) { return testNameOf(info.param.name); });

struct EdgeCase {
  const char* name;
  std::string text;         // read after resetToStartupState()
  // Items count from 1 in file order: 1 is the Sequence section, 2 to 5 its bit rows, 6 blend, 7
  // the Master section, 8 enable, 9 volume, 10 bpm, 11 gain.
  std::vector<int> failed;  // items that yield 0 (with `cascades`, only the first of them)
  bool cascades;            // later reads go wrong too
  // May be nullptr, when the failed items say enough.
  std::function<void()> check;
};
void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

// Changes the first match only, so a pitch row means BassDrum's. Both arguments use bare line
// feeds, as crlf() runs after the replacement.
std::string withDefault(const std::string& from, const std::string& to) {
  return crlf(replaced(kDefaultFileLf, from, to));
}

std::vector<EdgeCase> edgeCases() {
  const std::string longName(1000, 'v');
  std::string endsInBits = replaced(kDefaultFileLf, "enable = 1111", "enable = 01");
  // Cuts the text right after the second bit, with no line end.
  endsInBits.resize(endsInBits.find("enable = 01") + std::string("enable = 01").size());
  // clang-format off
  return {
      {"row without its equals sign", withDefault("volume = 1.000000", "volume 0.25"), {}, false,
       [] { EXPECT_EQ(Master.volume, 0.25f); }},
      {"no white space around the equals sign", withDefault("volume = 1.000000", "volume=0.25"), {9}, false,
       [] { EXPECT_EQ(Master.volume, 1.0f); }},
      {"short bits row takes the line end and a letter",
       withDefault("enable = 1111\nvolume = 1.000000", "enable = 11\nvolume = 0.75"), {9}, false,
       [] {
         // The four characters taken are 1, 1, the line feed and the v of volume. The next key is
         // then read as olume, which fails item 9, but its number is still stored.
         EXPECT_EQ(std::vector<int>(Master.enable, Master.enable + 4), (std::vector<int>{1, 1, 0, 0}));
         EXPECT_EQ(Master.volume, 0.75f);
       }},
      {"only 1 sets a bit", withDefault("enable = 1111", "enable = 1a21"), {}, false,
       [] {
         // A bit is 1 for the character 1 and 0 for whatever else stands there, so a and 2 both
         // give 0.
         EXPECT_EQ(std::vector<int>(Master.enable, Master.enable + 4), (std::vector<int>{1, 0, 0, 1}));
       }},
      {"spaces between bits are bits", withDefault("enable = 1111", "enable = 1 1 1 1"), {9, 10},
       true,
       [] {
         // The four characters taken are 1, space, 1, space. The remaining 1 1 serves as key and
         // number of item 9, which puts every later row one item late.
         EXPECT_EQ(std::vector<int>(Master.enable, Master.enable + 4), (std::vector<int>{1, 0, 1, 0}));
         EXPECT_EQ(Master.bpm, 1.0f);  // the volume row's number lands in bpm
       }},
      {"short floats row keeps the rest",
       withDefault("pitch = 0.000000 0.000000", "pitch = 0.75"), {}, false,
       [] {
         // The second number meets the c of cutoff, takes nothing and stores nothing, so the next
         // key is still whole.
         EXPECT_EQ(BassDrum.pitch[0], 0.75f);
         EXPECT_EQ(BassDrum.pitch[1], 0.0f);
       }},
      {"long floats row: the surplus number becomes the next key",
       withDefault("volume = 1.000000", "volume = 0.25 0.5"), {10, 11}, true,
       [] {
         EXPECT_EQ(Master.volume, 0.25f);
         EXPECT_EQ(Master.bpm, 125.0f);
         // Item 10 takes 0.5 as its key and finds the word bpm where its number should be, so bpm
         // keeps its startup value. Item 11 then takes bpm as its key and 125 as its first number.
         EXPECT_EQ(Master.gain[0], 125.0f);
         EXPECT_EQ(Master.gain[1], 0.5f);
       }},
      {"swapped rows", withDefault("volume = 1.000000 \nbpm = 125.000000",
                                   "bpm = 125.000000 \nvolume = 1.000000"),
       {9, 10}, false,
       [] {
         // Both keys fail, yet each number goes to the field whose turn it is.
         EXPECT_EQ(Master.volume, 125.0f);
         EXPECT_EQ(Master.bpm, 1.0f);
       }},
      {"lower-case section", withDefault("// Sequence", "// sequence"), {1}, false, nullptr},
      {"second word after a section name", withDefault("// Master", "// Master extra"), {8, 9},
       true,
       [] {
         // The word extra is taken as the key, so the four bits are e, n, a and b. That leaves le
         // as the key of item 9, with 1111 as its number.
         EXPECT_EQ(std::vector<int>(Master.enable, Master.enable + 4), (std::vector<int>{0, 0, 0, 0}));
         EXPECT_EQ(Master.volume, 1111.0f);
       }},
      {"leading blank line", "\r\n" + defaultFileCrlf(), {1, 2, 3, 4, 5, 6}, true,
       [] {
         // The section read stops at the line feed, and the next read takes the slashes as its
         // key. Its 32 bits start at the S: 8 characters of the name, a line feed, 9 of sequence0
         // and 3 around the equals sign put the row's first 1 at step 21.
         for (int s = 0; s < kSteps; ++s)
           EXPECT_EQ(Sequence.steps[s][0], s == 21 || s == 25 || s == 29 ? 1 : 0) << "step " << s;
       }},
      {"number forms",
       withDefault("blend = 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
                   "0.000000 0.000000 0.000000",
                   "blend = +0.5 -0.25 .5 5. 1e-1 2E+1 -3e0 +.125 -0 1e40"),
       {}, false,
       [] {
         // The last value is beyond the largest float, about 3.4e38, and becomes infinity.
         const float expected[] = {0.5f, -0.25f, 0.5f, 5.0f, 0.1f, 20.0f, -3.0f, 0.125f, -0.0f,
                                   INFINITY};
         for (int i = 0; i < 10; ++i) {
           EXPECT_EQ(Sequence.blend[i], expected[i]) << "value " << i;
           // The sign needs a check of its own, because -0.0f == 0.0f holds.
           EXPECT_EQ(std::signbit(Sequence.blend[i]), std::signbit(expected[i])) << "value " << i;
         }
       }},
      {"exponent marker without digits is taken, the number kept",
       withDefault("volume = 1.000000 \nbpm = 125.000000", "volume = 2e\nbpm = 3E+"), {}, false,
       [] {
         // If the e were left in the text, it would become the next key and fail item 10.
         EXPECT_EQ(Master.volume, 2.0f);
         EXPECT_EQ(Master.bpm, 3.0f);
       }},
      {"exponent marker before a letter", withDefault("volume = 1.000000", "volume = 2ex"), {10},
       true, [] { EXPECT_EQ(Master.volume, 2.0f); }},
      {"inf in a row of one", withDefault("volume = 1.000000", "volume = inf"), {}, false,
       [] { EXPECT_EQ(Master.volume, INFINITY); }},
      {"every non-finite spelling in a floats row",
       withDefault("gain = 0.500000 0.500000 0.500000 0.500000", "gain = -inf nan -nan\tinf"),
       {}, false,
       [] {
         EXPECT_EQ(Master.gain[0], -INFINITY);
         // A NaN equals nothing, itself included, so its kind and its sign are tested separately.
         EXPECT_TRUE(std::isnan(Master.gain[1]) && !std::signbit(Master.gain[1]));
         EXPECT_TRUE(std::isnan(Master.gain[2]) && std::signbit(Master.gain[2]));
         EXPECT_EQ(Master.gain[3], INFINITY);
       }},
      {"non-finite last row without its line end",
       withDefault("feedback = 0.000000 \n", "feedback = -nan"), {}, false,
       [] { EXPECT_TRUE(std::isnan(Delay.feedback) && std::signbit(Delay.feedback)); }},
      {"infinity is no number", withDefault("volume = 1.000000", "volume = infinity"), {10}, true,
       [] { EXPECT_EQ(Master.volume, 1.0f); }},
      {"plus inf is no number: the sign is taken, inf becomes the next key",
       withDefault("volume = 1.000000", "volume = +inf"), {10}, true,
       [] { EXPECT_EQ(Master.volume, 1.0f); }},
      {"upper-case INF is no number", withDefault("volume = 1.000000", "volume = INF"), {10},
       true, [] { EXPECT_EQ(Master.volume, 1.0f); }},
      {"nan with a payload is no number", withDefault("volume = 1.000000", "volume = nan(1)"),
       {10}, true, [] { EXPECT_EQ(Master.volume, 1.0f); }},
      {"hexadecimal stops after its 0", withDefault("volume = 1.000000", "volume = 0x1p3"), {10},
       true, [] { EXPECT_EQ(Master.volume, 0.0f); }},
      {"a bare sign or point is consumed, the row goes on",
       withDefault("pitch = 0.000000 0.000000", "pitch = - 0.75"), {}, false,
       [] {
         // The sign uses up the first number's turn without storing anything, so 0.75 goes to the
         // second.
         EXPECT_EQ(BassDrum.pitch[0], 0.0f);
         EXPECT_EQ(BassDrum.pitch[1], 0.75f);
       }},
      {"key longer than the buffer: the rest of it starts the next read",
       withDefault("volume = 1.000000", longName + " = 0.25"), {9}, true,
       [] { EXPECT_EQ(Master.volume, 1.0f); }},
      {"key of 255 characters fits and never matches",
       withDefault("volume = 1.000000", "volume" + std::string(249, 'x') + " = 0.25"), {9}, false,
       [] { EXPECT_EQ(Master.volume, 0.25f); }},
      {"key of 256 characters leaves its last one for the next read",
       withDefault("volume = 1.000000", "volume" + std::string(250, 'x') + " = 0.25"), {9, 10},
       true,
       [] {
         // The read takes 255 characters and leaves one x, which is no number, so volume keeps its
         // value. That x then serves as the key of item 10, and 0.25 lands in bpm.
         EXPECT_EQ(Master.volume, 1.0f);
         EXPECT_EQ(Master.bpm, 0.25f);
       }},
      {"section name longer than the buffer", withDefault("// Master", "// " + longName), {7},
       true, nullptr},
      {"a zero byte ends a name as the comparison sees it",
       withDefault("volume = 1.000000", std::string("volume\0junk = 0.25", 18)), {}, false,
       [] { EXPECT_EQ(Master.volume, 0.25f); }},
      {"file ends inside a bits row: the rest keep their values", crlf(endsInBits),
       {9, 10, 11, 12}, true,
       [] {
         // The text gives only 0 and 1. The last two values are still those of the startup state.
         EXPECT_EQ(std::vector<int>(Master.enable, Master.enable + 4), (std::vector<int>{0, 1, 1, 1}));
       }},
  };
  // clang-format on
}

class EdgeCaseOfTheFormat : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCaseOfTheFormat, ReadsAsTheFormatSays) {
  const EdgeCase& c = GetParam();
  resetToStartupState();
  const ReadOutcome outcome = readText(c.text);
  if (c.cascades) {
    // Stops the test when there are too few failures, as the range built below would otherwise run
    // past the end of the vector.
    ASSERT_GE(outcome.failedItems.size(), c.failed.size());
    EXPECT_EQ(std::vector<int>(outcome.failedItems.begin(),
                               outcome.failedItems.begin() + long(c.failed.size())),
              c.failed);
  } else {
    EXPECT_EQ(outcome.failedItems, c.failed);
  }
  EXPECT_EQ(outcome.sound, c.failed.empty() ? 1 : 0);
  // Calling an empty std::function would throw.
  if (c.check) c.check();
}

INSTANTIATE_TEST_SUITE_P(SequenceReader, EdgeCaseOfTheFormat, ::testing::ValuesIn(edgeCases()),
                         [](const auto& info) { return testNameOf(info.param.name); });

TEST(SequenceReader, LoneCarriageReturnsAreBits) {
  resetToStartupState();
  const ReadOutcome lone =
      readText(crlf(replaced(kDefaultFileLf, "enable = 1111", "enable = 1\r11")));
  // The CR is one of exactly four characters, so the next read starts at the line end and stays in
  // step.
  EXPECT_EQ(lone.sound, 1);
  EXPECT_EQ(std::vector<int>(Master.enable, Master.enable + 4), (std::vector<int>{1, 0, 1, 1}));
  // CR CR LF: only the CR before the LF is dropped, the other is the fourth bit.
  const ReadOutcome doubled =
      readText(crlf(replaced(kDefaultFileLf, "enable = 1111\n", "enable = 111\r\n")));
  EXPECT_EQ(doubled.sound, 1);
  // There is no reset between the two reads. The fourth bit was 1 after the first, so the 0 must
  // come from the extra CR.
  EXPECT_EQ(std::vector<int>(Master.enable, Master.enable + 4), (std::vector<int>{1, 1, 1, 0}));
}

TEST(SequenceReader, EmptyOrEndedInputChangesNothing) {
  resetToStartupState();
  const FileFields startup = fileFields();
  EXPECT_EQ(readText("").failedItems.size(), 28u);
  EXPECT_TRUE(fileFields() == startup);

  // After close every read finds the file ended.
  const std::string text = defaultFileCrlf();
  SequenceReader reader(text.data(), text.size());
  EXPECT_EQ(reader.readSection("Sequence"), 1);
  reader.close();
  // A bit read stores only 0 or 1, so a 7 that is still there shows that nothing was written.
  int bits[4] = {7, 7, 7, 7};
  EXPECT_EQ(reader.readBits("sequence0", 4, bits, 1), 0);
  EXPECT_EQ(bits[0], 7);
}

TEST(SequenceReader, ReadsFromAStream) {
  const std::string text = defaultFileCrlf();
  // fmemopen() wants a pointer to non-const, but a stream opened with "r" does not write to the
  // buffer.
  std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_NE(stream, nullptr);
  resetEngine();
  SequenceReader reader(stream);
  EXPECT_EQ(readSequenceFile(reader), 1);
  std::fclose(stream);
  // The snapshot must be taken before the reset below, which overwrites the loaded values with the
  // ones to compare against.
  const FileFields loaded = fileFields();
  resetToStartupState();
  EXPECT_TRUE(loaded == fileFields());
}

// The value that a row of one float holding `number` stores.
float readOne(const std::string& number) {
  // The equals sign may be left out, as the table above also shows, so a key and a number are
  // enough.
  const std::string row = "k " + number;
  SequenceReader reader(row.data(), row.size());
  // If the reader stores nothing, this value comes back and does not match the expected one.
  float value = -12345.0f;
  reader.readFloat("k", &value);
  return value;
}

std::string exactDecimal(double value) {
  char text[400];
  // The midpoint of two neighbouring finite floats has at most about 112 significant digits, so
  // 161 digits write it exactly.
  std::snprintf(text, sizeof text, "%.160e", value);
  return text;
}

// Midpoints between neighbouring floats, and the numbers just beside them, are
// where rounding twice (through double, or from too few digits) goes wrong.
TEST(SequenceReader, NumbersAreTheNearestFloatToTheirText) {
  // snprintf() takes its decimal point from the current locale, and the texts below need a full
  // stop there.
  const CLocaleScope cLocale;
  std::mt19937 random(20240611);
  // Long digit runs: beyond any kept digits, with the deciding digit far out.
  auto join = [](std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) text += part;
    return text;
  };
  // 16777217 is 2^24 + 1, halfway between two floats, and goes to the even one, 16777216. 7e-46 is
  // just under half the smallest subnormal and gives 0. The 39-digit integer is halfway between
  // the largest float and 2^128 and gives infinity.
  std::vector<std::string> texts = {"0.1",
                                    "16777217",
                                    "16777219",
                                    "3.4028235e38",
                                    "3.40282357e38",
                                    "1e-45",
                                    "7e-46",
                                    "0.7e-45",
                                    "1.17549421e-38",
                                    "340282356779733661637539395458142568448",
                                    join({"-0.", std::string(500, '0'), "1e500"}),
                                    join({std::string(400, '9'), "e-400"}),
                                    join({"1", std::string(300, '0'), "e-300"}),
                                    join({"0.000000", std::string(3000, '3')}),
                                    join({"16777217", std::string(1000, '0'), "1e-1000"}),
                                    "1e999999999999999999999",
                                    "1e-999999999999999999999"};
  for (int i = 0; i < 4000; ++i) {
    // The mask clears the sign and the lowest exponent bit, so the exponent is never all ones,
    // which would mean infinity or NaN.
    std::uint32_t bits = random() & 0x7F7FFFFFu;  // finite floats of every size
    float below;
    std::memcpy(&below, &bits, sizeof below);
    const float above = std::nextafter(below, INFINITY);
    const double mid = (double(below) + double(above)) / 2.0;  // exact in double
    std::string text = exactDecimal(mid);
    const auto e = text.find('e');
    // The zeros at the end are cut so that the last digit can be lowered by one further down.
    std::string mantissa = text.substr(0, e), exponent = text.substr(e);
    while (mantissa.back() == '0') mantissa.pop_back();
    texts.push_back(mantissa + exponent);
    // Just above the midpoint, where the result must be the upper float however far out the
    // deciding digit is.
    texts.push_back(mantissa + "000000000000000000000000000001" + exponent);
    std::string lower = mantissa;
    // A mantissa of 1.25 becomes 1.24 and a run of nines, just below the midpoint, which must give
    // the lower float.
    lower.back() = char(lower.back() - 1);
    texts.push_back(lower + "999999999999999999999999999999" + exponent);
    char shortText[64];
    // One to twelve significant digits, in whichever of the plain and exponent forms %g chooses.
    std::snprintf(shortText, sizeof shortText, "%.*g", int(random() % 12 + 1), double(below));
    texts.push_back(shortText);
  }
  for (const std::string& text : texts) {
    const float expected = strtof_l(text.c_str(), nullptr, cNumericLocale());
    const float got = readOne(text);
    // Comparing bytes also catches a zero with the wrong sign.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
        << text.substr(0, 80) << ": read " << got << ", strtof gives " << expected;
  }
}

}  // namespace
