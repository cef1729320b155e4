// The writer's exact bytes, and numbers written and read with "." under a comma-decimal locale.
#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/EngineState.h"
#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/EngineReset.h"

namespace {

TEST(SequenceWriter, DefaultStateIsTheExact985ByteFile) {
  resetToStartupState();
  const std::string text = writtenFile();
  EXPECT_EQ(text.size(), 985u);
  EXPECT_EQ(text, defaultFileCrlf());
}

std::string rowOf(const std::string& text, const std::string& key) {
  const auto at = text.find("\n" + key + " = ");
  if (at == std::string::npos) return "(no row " + key + ")";
  return text.substr(at + 1, text.find('\n', at + 1) - at);
}

// Rows as glibc's "%f " writes them in the C locale: signed zero, infinities,
// NaNs, the largest float in full, and rounding to six decimals.
void expectSpecialRows(const std::string& text) {
  EXPECT_EQ(rowOf(text, "volume"), "volume = -0.000000 \r\n");
  EXPECT_EQ(rowOf(text, "bpm"), "bpm = 340282346638528859811704183484516925440.000000 \r\n");
  EXPECT_EQ(rowOf(text, "gain"), "gain = inf -inf nan -nan \r\n");
  EXPECT_EQ(rowOf(text, "delay"), "delay = 0.123457 \r\n");
  EXPECT_EQ(rowOf(text, "feedback"), "feedback = 0.000000 \r\n");
  EXPECT_EQ(rowOf(text, "enable"), "enable = 1010\r\n");
}

void applySpecialValues() {
  resetToStartupState();
  Master.volume = -0.0f;
  Master.bpm = 3.40282347e38f;
  Master.gain[0] = INFINITY;
  Master.gain[1] = -INFINITY;
  Master.gain[2] = NAN;
  Master.gain[3] = -NAN;
  Master.enable[1] = 0;
  Master.enable[2] = -7;  // any non-zero int is written as 1
  Master.enable[3] = 0;
  Delay.delay = 0.1234567f;
  Delay.feedback = 0.0000004f;
}

TEST(SequenceWriter, WritesNumbersAsPrintfDoes) {
  applySpecialValues();
  expectSpecialRows(writtenFile());
}

// The drum machine's window library takes the user's locale at start-up; a
// German one makes printf and scanf use a comma. LOCPATH points at a de_DE
// locale that the build compiles, so this runs on any machine.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (LOCPATH="
        << (getenv("LOCPATH") ? getenv("LOCPATH") : "") << ")";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    ASSERT_STREQ(text, "0,5") << "the locale does not use a decimal comma";
  }
  void TearDown() override { setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocale, WritesAndReadsWithAPoint) {
  resetToStartupState();
  EXPECT_EQ(writtenFile(), defaultFileCrlf());
  applySpecialValues();
  expectSpecialRows(writtenFile());

  resetEngine();
  const ReadOutcome outcome =
      readText(crlf(replaced(kDefaultFileLf, "volume = 1.000000", "volume = 0.75")));
  EXPECT_EQ(outcome.sound, 1);
  EXPECT_EQ(Master.volume, 0.75f);
  EXPECT_EQ(BassDrum.ampDecay, 0.03125f);
}

}  // namespace
