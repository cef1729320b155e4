// The engine's block path, renderSamples(), against renderSample() called sample by sample, for
// many random states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/BassDrumVoice.h"
#include "engine/DrumPair.h"
#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/Mix.h"
#include "engine/NoiseSource.h"
#include "engine/SampleEngine.h"
#include "engine/TrackRuns.h"
#include "output/BlockRenderer.h"
#include "output/DelayLine.h"
#include "tests/support/BenchStates.h"
#include "tests/support/EngineReset.h"

namespace {
// Every global the engine reads or writes.
struct EngineSnapshot {
  SequenceParams sequence;
  MasterParams master;
  DrumParams bass, snare;
  DelayParams delay;
  RunningState running;
  std::vector<float> line;
  std::uint32_t writeIndex;
};

EngineSnapshot takeSnapshot() {
  return {Sequence,
          Master,
          BassDrum,
          SnareDrum,
          Delay,
          runningState,
          std::vector<float>(delayLine, delayLine + kDelaySamples),
          delayWriteIndex};
}

void restoreSnapshot(const EngineSnapshot& s) {
  Sequence = s.sequence;
  Master = s.master;
  BassDrum = s.bass;
  SnareDrum = s.snare;
  Delay = s.delay;
  runningState = s.running;
  std::memcpy(delayLine, s.line.data(), sizeof delayLine);
  delayWriteIndex = s.writeIndex;
}

// The running state has no padding, so equal bytes are equal bits.
void expectSameState(const EngineSnapshot& a, const EngineSnapshot& b) {
  EXPECT_EQ(std::memcmp(&a.running, &b.running, sizeof(RunningState)), 0) << "running state";
  EXPECT_EQ(std::memcmp(a.line.data(), b.line.data(), kDelaySamples * sizeof(float)), 0)
      << "delay line";
  EXPECT_EQ(a.writeIndex, b.writeIndex);
}

class RandomState {
 public:
  explicit RandomState(unsigned seed) : rng_(seed) {}

  // Mostly the controls' ranges, sometimes values only a file could hold.
  float value(float lo, float hi) {
    static const float odd[] = {
        0.0f,    -0.0f,  1.0f,     -1.0f,     1e-40f,
        -1e-40f, 3.0f,   -2.5f,    1e6f,      -1e6f,
        1e30f,   -1e30f, INFINITY, -INFINITY, std::numeric_limits<float>::quiet_NaN()};
    if (pick(8) == 0) return odd[pick(sizeof odd / sizeof odd[0])];
    return std::uniform_real_distribution<float>(lo, hi)(rng_);
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void drum(DrumParams& p) {
    p = {value(0.0f, 0.5f),
         value(0.0f, 1.0f),
         value(0.0f, 0.5f),
         {value(0.0f, 1.0f), value(0.0f, 1.0f)},
         {value(0.0f, 1.0f), value(0.0f, 1.0f)},
         value(0.0f, 1.0f)};
  }

  void apply() {
    for (int s = 0; s < kSteps; ++s) {
      for (int t = 0; t < kTracks; ++t) Sequence.steps[s][t] = pick(3) == 0 ? 1 : 0;
      Sequence.blend[s] = value(0.0f, 1.0f);
    }
    const int tempo = pick(4);
    Master.bpm = tempo == 0   ? value(20.0f, 300.0f)
                 : tempo == 1 ? value(300000.0f, 700000.0f)
                              : value(1000.0f, 20000.0f);
    for (int t = 0; t < kTracks; ++t) {
      Master.enable[t] = pick(5) != 0;
      Master.gain[t] = value(0.0f, 1.0f);
    }
    Master.volume = value(0.0f, 1.0f);
    drum(BassDrum);
    drum(SnareDrum);
    Delay = {value(0.0f, 1.0f), value(0.0f, 1.0f)};
    currentStep = pick(kSteps);
    samplesToNextStep = 1 + std::uint32_t(pick(3000));
  }

 private:
  std::mt19937 rng_;
};

// count samples rendered both ways from the present state, and the states
// they leave; the state is then the block's.
struct BothWays {
  std::vector<double> expected, actual;
  EngineSnapshot bySample, byBlock;
};

BothWays renderBothWays(std::uint32_t count) {
  const EngineSnapshot start = takeSnapshot();
  BothWays r{std::vector<double>(count, 0.0), std::vector<double>(count, 1.0), {}, {}};
  for (double& sample : r.expected) sample = renderSample();
  r.bySample = takeSnapshot();
  restoreSnapshot(start);
  renderSamples(r.actual.data(), count);
  r.byBlock = takeSnapshot();
  return r;
}

// Compares the samples of both ways and every piece of state they leave.
void expectBlockMatchesSamples(std::uint32_t count) {
  const BothWays r = renderBothWays(count);
  ASSERT_EQ(std::memcmp(r.expected.data(), r.actual.data(), count * sizeof(double)), 0);
  expectSameState(r.bySample, r.byBlock);
}

// Equal bits, or both NaN: which NaN an operation passes on when both
// operands are NaNs, and so its sign, is left open by the arithmetic (the
// compiler may put the operands either way round), and x86 makes new NaNs
// negative where others make them positive.
template <typename T>
bool sameOrBothNaN(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool sameOrBothNaN(const LadderFilter& a, const LadderFilter& b) {
  const double* x = &a.in1;
  const double* y = &b.in1;
  for (int k = 0; k < 8; ++k)
    if (!sameOrBothNaN(x[k], y[k])) return false;
  return true;
}

bool sameOrBothNaN(const DrumVoice& a, const DrumVoice& b) {
  const float* x = &a.phase;
  const float* y = &b.phase;
  for (int k = 0; k < 8; ++k)
    if (!sameOrBothNaN(x[k], y[k])) return false;
  return sameOrBothNaN(a.filter, b.filter);
}

// The running state field by field, NaNs of either sign alike.
bool sameOrBothNaN(const RunningState& a, const RunningState& b) {
  const NoiseVoice &n = a.noiseVoice, &m = b.noiseVoice;
  return a.currentStep == b.currentStep && a.samplesToNextStep == b.samplesToNextStep &&
         sameOrBothNaN(a.bassDrumVoice, b.bassDrumVoice) &&
         sameOrBothNaN(a.snareDrumVoice, b.snareDrumVoice) && sameOrBothNaN(n.amp, m.amp) &&
         sameOrBothNaN(n.decay, m.decay) && sameOrBothNaN(n.x1, m.x1) &&
         sameOrBothNaN(n.x2, m.x2) &&
         std::memcmp(&a.silentVoice, &b.silentVoice, sizeof a.silentVoice) == 0 &&
         a.noiseState == b.noiseState &&
         sameOrBothNaN(a.bassDrumSine.phase, b.bassDrumSine.phase) &&
         sameOrBothNaN(a.bassDrumSine.value, b.bassDrumSine.value);
}

// expectBlockMatchesSamples() for states whose NaNs may differ in sign.
void expectBlockMatchesSamplesUpToNaNs(std::uint32_t count) {
  const BothWays r = renderBothWays(count);
  for (std::uint32_t i = 0; i < count; ++i)
    ASSERT_TRUE(sameOrBothNaN(r.expected[i], r.actual[i]))
        << "sample " << i << ": " << r.expected[i] << " against " << r.actual[i];
  EXPECT_TRUE(sameOrBothNaN(r.bySample.running, r.byBlock.running)) << "running state";
  // The line stores no NaN.
  EXPECT_EQ(
      std::memcmp(r.bySample.line.data(), r.byBlock.line.data(), kDelaySamples * sizeof(float)), 0);
  EXPECT_EQ(r.bySample.writeIndex, r.byBlock.writeIndex);
}
}  // namespace

// Every test of the block path runs with every fast form on, with each one
// off alone, and with all of them off: each form must give the plain step's
// bits, and so must the general form it stands in for.
class FastFormTest : public testing::TestWithParam<FastForms> {
 protected:
  void SetUp() override { globalEngine.fastForms = GetParam(); }
  void TearDown() override { globalEngine.fastForms = {}; }
};
class BlockPath : public FastFormTest {};
class DrumPair : public FastFormTest {};
class TrackRun : public FastFormTest {};

std::vector<FastForms> fastFormSettings() {
  std::vector<FastForms> settings = {FastForms{}};
  for (unsigned f = 0; f < kFastFormCount; ++f) {
    FastForms without;
    without.set(FastForm(f), false);
    settings.push_back(without);
  }
  settings.push_back(FastForms{(1u << kFastFormCount) - 1});
  return settings;
}

std::string fastFormSettingName(const testing::TestParamInfo<FastForms>& info) {
  const FastForms& forms = info.param;
  if (forms.off == 0) return "AllOn";
  if (forms.off == (1u << kFastFormCount) - 1) return "AllOff";
  std::string name = "Without_";
  for (unsigned f = 0; f < kFastFormCount; ++f)
    if (!forms.on(FastForm(f))) name += fastFormName(FastForm(f));
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(FastForms, BlockPath, testing::ValuesIn(fastFormSettings()),
                         fastFormSettingName);
INSTANTIATE_TEST_SUITE_P(FastForms, DrumPair, testing::ValuesIn(fastFormSettings()),
                         fastFormSettingName);
INSTANTIATE_TEST_SUITE_P(FastForms, TrackRun, testing::ValuesIn(fastFormSettings()),
                         fastFormSettingName);

TEST_P(BlockPath, MatchesSampleBySampleRenderingBitForBit) {
  resetToStartupState();
  RandomState random(20240611);
  for (int round = 0; round < 300; ++round) {
    random.apply();
    // Run the voices into some state of their own first, rates refreshed as a block would.
    refreshVoiceRates();
    for (int i = 0, warmUp = random.pick(3000); i < warmUp; ++i) renderSample();
    refreshVoiceRates();
    expectBlockMatchesSamples(1 + std::uint32_t(random.pick(3000)));
    if (HasFailure()) FAIL() << "round " << round;
  }
}

// Both drums sounding together, or the odd one alone, with one parameter of
// one drum set to a value only a file could hold: the rare turns of the voices
// (NaN and infinite envelopes, runaway phases, filters that blow up) must come
// out the same, in the paired loop and in a lone drum's.
TEST_P(BlockPath, BothDrumsWithOddParametersMatchSampleBySample) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                       INFINITY,
                       -INFINITY,
                       0.0f,
                       -0.0f,
                       -1.0f,
                       40.0f,
                       1e30f};
  const struct {
    const char* name;
    float DrumParams::*field;
  } fields[] = {{"ampDecay", &DrumParams::ampDecay},
                {"oscBlend", &DrumParams::oscBlend},
                {"freqDecay", &DrumParams::freqDecay},
                {"resonance", &DrumParams::resonance}};
  for (DrumParams* drum : {&BassDrum, &SnareDrum}) {
    for (const auto& field : fields) {
      for (float value : odd) {
        for (bool alone : {false, true}) {
          resetToStartupState();
          for (int s = 0; s < kSteps; ++s) Sequence.steps[s][0] = Sequence.steps[s][1] = 1;
          Master.bpm = 500.0f;
          SnareDrum = BassDrum = {0.2f, 0.5f, 0.05f, {0.3f, 0.6f}, {0.5f, 0.7f}, 0.8f};
          drum->*field.field = value;
          if (alone) Master.enable[drum == &BassDrum ? 1 : 0] = 0;
          for (int block = 0; block < 4 && !HasFailure(); ++block) {
            refreshVoiceRates();
            expectBlockMatchesSamples(2205);
          }
          if (HasFailure())
            FAIL() << (drum == &BassDrum ? "bass drum " : "snare ") << field.name << " = " << value
                   << (alone ? ", alone" : "");
        }
      }
    }
  }
}

namespace {
// Any filter value, odd ones included: signed zeros, denormals, infinities, NaN.
double filterValue(RandomState& random) {
  static const double odd[] = {0.0,      -0.0,      1e-310,
                               -1e-310,  1e300,     -1e300,
                               INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN()};
  if (random.pick(6) == 0) return odd[random.pick(sizeof odd / sizeof odd[0])];
  return double(random.value(-2.0f, 2.0f));
}

DrumVoice randomVoice(RandomState& random) {
  DrumVoice v;
  v.phase = random.value(-1.0f, 1.0f);
  v.phaseInc = random.value(0.0f, 0.6f);
  v.ampAttackRate = random.pick(3) == 0 ? kDrumAttackRate : 0.0f;
  v.ampDecayRate = random.value(-0.01f, 0.0f);
  v.amp = random.value(0.0f, 1.0f);
  v.freqAttackRate = random.pick(4) == 0 ? INFINITY : 0.0f;
  v.freqDecayRate = random.value(-0.01f, 0.0f);
  v.freqEnv = random.value(0.0f, 1.0f);
  // Often silent: an amplitude at rest, its pitch still sweeping.
  if (random.pick(3) == 0) v.amp = v.ampAttackRate = 0.0f;
  // Chained stages (each previous input the stage before's previous output),
  // as the engine leaves them, or any eight values.
  double* f = &v.filter.in1;
  for (int k = 0; k < 8; ++k) f[k] = filterValue(random);
  if (random.pick(2) == 0) {
    v.filter.in2 = v.filter.out1;
    v.filter.in3 = v.filter.out2;
    v.filter.in4 = v.filter.out3;
  }
  return v;
}

DrumSettings randomSettings(RandomState& random) {
  DrumParams p;
  random.drum(p);
  if (random.pick(3) == 0)
    p.oscBlend = 0.0f;  // the bass drum's sine alone
  else if (random.pick(4) == 0)
    p.oscBlend = 1.0f;  // its sawtooth alone
  return drumSettings(p, random.value(0.0f, 1.0f));
}
}  // namespace

namespace {
// The sine's cache as a render leaves it: the sine of the phase it holds.
SineOfPhase randomSineCache(RandomState& random) {
  const double phase = double(random.value(-1.0f, 1.0f));
  return {phase, sineOfPhase(phase)};
}

NoiseVoice randomNoiseVoice(RandomState& random) {
  static const float amps[] = {
      0.0f, -0.0f, 1e-40f, 1.0f, 0.5f, INFINITY, std::numeric_limits<float>::quiet_NaN()};
  static const float decays[] = {
      kNoiseDecay, 0.0f, -0.0f, 1.0f, 1.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
  NoiseVoice v;
  v.amp = random.pick(2) == 0 ? amps[random.pick(7)] : random.value(0.0f, 1.0f);
  v.decay = random.pick(2) == 0 ? decays[random.pick(7)] : random.value(0.9f, 1.0f);
  v.x1 = random.value(-1.0f, 1.0f);
  v.x2 = random.value(-1.0f, 1.0f);
  return v;
}
}  // namespace

// From random running states with random parameters, odd values included
// (signed zeros, denormals, infinities and NaNs in the voices, their filters
// and the noise voice; voices at rest, silent or sounding): the block render
// against the plain step, on every output double and every byte of the state.
TEST_P(BlockPath, MatchesTheSampleStepFromRandomRunningStates) {
  resetToStartupState();
  RandomState random(9001);
  for (int round = 0; round < 1000; ++round) {
    random.apply();
    refreshVoiceRates();
    RunningState& run = runningState;
    if (random.pick(4) != 0) run.bassDrumVoice = randomVoice(random);
    if (random.pick(4) != 0) run.snareDrumVoice = randomVoice(random);
    if (random.pick(4) != 0) run.noiseVoice = randomNoiseVoice(random);
    // The sine's cache holds the sine of its own phase, the voice's or another.
    const double phase =
        double(random.pick(2) == 0 ? run.bassDrumVoice.phase : random.value(-1, 1));
    run.bassDrumSine = {phase, sineOfPhase(phase)};
    expectBlockMatchesSamplesUpToNaNs(1 + std::uint32_t(random.pick(3000)));
    if (HasFailure()) FAIL() << "round " << round;
  }
}

namespace {
// renderDrumPair() from the given start against each drum's own sample step,
// on each drum's doubles before they are mixed (the mix's rounding to single
// precision would hide a drift of one ulp), and on every bit of the voices
// they leave.
void expectPairMatchesVoices(const DrumVoice& bassStart, const DrumVoice& snareStart,
                             const SineOfPhase& sineStart, const DrumSettings& bassSettings,
                             const DrumSettings& snareSettings, const double* noise,
                             std::uint32_t count) {
  DrumVoice bass = bassStart, snare = snareStart;
  SineOfPhase sine = sineStart;
  double bassExpected[kDrumPairSamples], snareExpected[kDrumPairSamples];
  for (std::uint32_t i = 0; i < count; ++i) {
    bassExpected[i] = renderBassDrum(bass, sine, bassSettings);
    snareExpected[i] = renderSnareDrum(snare, noise[i], snareSettings);
  }

  DrumVoice pairedBass = bassStart, pairedSnare = snareStart;
  SineOfPhase pairedSine = sineStart;
  double bassOut[kDrumPairSamples], snareOut[kDrumPairSamples];
  // A silent bass drum takes its quiet case where the setting allows.
  const bool silent =
      sinesBySign(bassDrumSignsCase(bassStart, bassSettings, globalEngine.fastForms));
  renderDrumPair({pairedBass, pairedSine, bassSettings, silent, bassOut},
                 {pairedSnare, noise, snareSettings, snareOut}, count, globalEngine.fastForms);

  EXPECT_EQ(std::memcmp(bassOut, bassExpected, count * sizeof(double)), 0) << "bass drum";
  EXPECT_EQ(std::memcmp(snareOut, snareExpected, count * sizeof(double)), 0) << "snare";
  EXPECT_EQ(std::memcmp(&pairedBass, &bass, sizeof bass), 0) << "bass drum's voice";
  EXPECT_EQ(std::memcmp(&pairedSnare, &snare, sizeof snare), 0) << "snare's voice";
  EXPECT_EQ(std::memcmp(&pairedSine, &sine, sizeof sine), 0) << "sine";
}
}  // namespace

namespace {
// A voice that has run down: envelopes at zero, its filter rung down to zeros
// or nearly, so that its state may come back after two samples.
void runDown(DrumVoice& v, RandomState& random) {
  v.amp = v.ampAttackRate = v.freqEnv = v.freqAttackRate = 0.0f;
  double* f = &v.filter.in1;
  for (int k = 0; k < 8; ++k) f[k] = random.pick(2) == 0 ? 0.0 : -0.0;
}

const char* bassQuietName(BassDrumQuiet q) {
  return q == BassDrumQuiet::kRepeating ? "bass drum repeating"
         : q == BassDrumQuiet::kSilent  ? "bass drum silent"
         : q == BassDrumQuiet::kSawtooth ? "bass drum sawtooth alone"
                                        : "bass drum sounding";
}

const char* snareQuietName(SnareQuiet q) {
  return q == SnareQuiet::kAtRest   ? "snare at rest"
         : q == SnareQuiet::kSilent ? "snare silent"
                                    : "snare sounding";
}

// One round of a track's run from a random state against its voice's plain
// step, count times, on every output and every bit of the state it leaves
// (NaNs alike whatever their sign); returns the quiet case it took.
std::string bassDrumRound(RandomState& random, FastForms fast) {
  DrumVoice plain = randomVoice(random);
  const bool ranDown = random.pick(3) == 0;
  if (ranDown) runDown(plain, random);
  const DrumSettings s = randomSettings(random);
  const double phase = double(random.pick(2) == 0 ? plain.phase : random.value(-1, 1));
  SineOfPhase plainSine = {phase, sineOfPhase(phase)};
  // A few samples more, for its zeros' signs to settle.
  if (ranDown)
    for (int i = 0; i < 8; ++i) renderBassDrum(plain, plainSine, s);
  const std::uint32_t count = 1 + std::uint32_t(random.pick(int(kRunSamples)));
  DrumVoice voice = plain;
  SineOfPhase sine = plainSine;
  double expected[kRunSamples], actual[kRunSamples];
  for (std::uint32_t i = 0; i < count; ++i) expected[i] = renderBassDrum(plain, plainSine, s);
  BassDrumRepeat repeat;
  const BassDrumQuiet quiet = bassDrumQuietCase(voice, sine, s, count, fast, repeat);
  renderBassDrumRun(voice, sine, s, quiet, repeat, actual, count, fast);
  for (std::uint32_t i = 0; i < count; ++i)
    EXPECT_TRUE(sameOrBothNaN(expected[i], actual[i])) << "sample " << i;
  EXPECT_TRUE(sameOrBothNaN(plain, voice)) << "voice";
  EXPECT_TRUE(sameOrBothNaN(plainSine.phase, sine.phase) &&
              sameOrBothNaN(plainSine.value, sine.value))
      << "sine";
  return bassQuietName(quiet);
}

std::string snareDrumRound(RandomState& random, FastForms fast) {
  DrumVoice plain = randomVoice(random);
  if (random.pick(4) == 0) runDown(plain, random);
  const DrumSettings s = randomSettings(random);
  const std::uint32_t count = 1 + std::uint32_t(random.pick(int(kRunSamples)));
  // Draws the generator could give, a zero among them now and then.
  double noise[kRunSamples];
  for (std::uint32_t i = 0; i < count; ++i)
    noise[i] = random.pick(10) == 0 ? 0.0 : noiseValue(std::uint32_t(random.pick(1 << 30)) << 1);
  DrumVoice voice = plain;
  double expected[kRunSamples], actual[kRunSamples];
  for (std::uint32_t i = 0; i < count; ++i) expected[i] = renderSnareDrum(plain, noise[i], s);
  const SnareQuiet quiet = snareQuietCase(voice, s, fast);
  renderSnareDrumRun(voice, quiet, noise, s, actual, count, fast);
  for (std::uint32_t i = 0; i < count; ++i)
    EXPECT_TRUE(sameOrBothNaN(expected[i], actual[i])) << "sample " << i;
  EXPECT_TRUE(sameOrBothNaN(plain, voice)) << "voice";
  return snareQuietName(quiet);
}

std::string noiseRound(RandomState& random, FastForms fast) {
  NoiseVoice plain = randomNoiseVoice(random);
  if (random.pick(3) == 0) plain.amp = plain.x1 = plain.x2 = 0.0f;
  const float gains[] = {0.0f, -0.0f, 0.5f, -1.0f, 1e30f, INFINITY};
  const double twoGain =
      2.0 * double(random.pick(2) == 0 ? gains[random.pick(6)] : random.value(0.0f, 1.0f));
  const std::uint32_t drawsPerSample = 1 + std::uint32_t(random.pick(2));
  const std::uint32_t count = 1 + std::uint32_t(random.pick(int(kRunSamples)));
  std::uint32_t state = std::uint32_t(random.pick(1 << 30)) * 4u + 1u;
  const std::uint32_t start = state;
  // The drums' mix so far: zeros of either sign now and then, or none at all.
  float expected[kRunSamples], actual[kRunSamples];
  bool negativeZero = false;
  const int zeros = random.pick(3);
  for (std::uint32_t i = 0; i < count; ++i) {
    expected[i] = zeros == 0 ? 0.0f : random.pick(20 / zeros) == 0 ? -0.0f : random.value(-1, 1);
    negativeZero |= std::bit_cast<std::uint32_t>(expected[i]) == 0x80000000u;
  }
  std::memcpy(actual, expected, count * sizeof(float));
  NoiseVoice voice = plain;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (drawsPerSample == 2) whiteNoise(state);  // the snare's draw
    expected[i] = float(mixIn(double(expected[i]), twoGain, double(renderNoise(plain, state))));
  }
  const NoiseQuiet quiet = noiseQuietCase(voice, twoGain, fast);
  mixNoiseRun(voice, quiet, start, drawsPerSample, negativeZero, twoGain, actual, count, fast);
  std::uint32_t skipped = start;
  skipWhiteNoise(skipped, drawsPerSample * count);
  EXPECT_EQ(skipped, state) << "generator";
  for (std::uint32_t i = 0; i < count; ++i)
    EXPECT_TRUE(sameOrBothNaN(expected[i], actual[i])) << "sample " << i;
  EXPECT_TRUE(sameOrBothNaN(plain.amp, voice.amp) && sameOrBothNaN(plain.decay, voice.decay) &&
              sameOrBothNaN(plain.x1, voice.x1) && sameOrBothNaN(plain.x2, voice.x2))
      << "voice";
  if (quiet == NoiseQuiet::kAudible) return "noise audible";
  return negativeZero ? "noise inaudible, under a -0 mix" : "noise inaudible";
}
}  // namespace

// Every track's run in every quiet case its voice's table names, from random
// states, against the plain step; each case must come up, where its fast form is on.
TEST_P(TrackRun, EachQuietCaseMatchesThePlainStep) {
  const FastForms fast = GetParam();
  const struct {
    std::string (*round)(RandomState&, FastForms);
    std::vector<std::pair<const char*, FastForm>> cases;
  } tracks[] = {
      {bassDrumRound,
       {{"bass drum sounding", kFastFormCount},
        {"bass drum silent", kSilentBassDrumSign},
        {"bass drum sawtooth alone", kSawtoothBassDrumSign},
        {"bass drum repeating", kRepeatingBassDrum}}},
      {snareDrumRound,
       {{"snare sounding", kFastFormCount},
        {"snare silent", kSilentSnare},
        {"snare at rest", kSilentSnare}}},
      {noiseRound,
       {{"noise audible", kFastFormCount},
        {"noise inaudible", kInaudibleNoise},
        {"noise inaudible, under a -0 mix", kInaudibleNoise}}},
  };
  RandomState random(31337);
  for (const auto& track : tracks) {
    std::map<std::string, int> seen;
    for (int round = 0; round < 3000; ++round) {
      const std::string quiet = track.round(random, fast);
      ++seen[quiet];
      if (HasFailure()) FAIL() << quiet << ", round " << round;
    }
    for (const auto& [name, form] : track.cases) {
      if (form == kFastFormCount || fast.on(form)) {
        EXPECT_GE(seen[name], 30) << name;
      }
    }
  }
}

// The paired loop on random voices, odd values included.
TEST_P(DrumPair, MatchesEachVoiceSampleBySample) {
  RandomState random(77031);
  for (int round = 0; round < 2000; ++round) {
    const DrumVoice bassStart = randomVoice(random), snareStart = randomVoice(random);
    const SineOfPhase sineStart = randomSineCache(random);
    const DrumSettings bassSettings = randomSettings(random),
                       snareSettings = randomSettings(random);
    const std::uint32_t count = 1 + std::uint32_t(random.pick(int(kDrumPairSamples)));
    double noise[kDrumPairSamples];
    for (std::uint32_t i = 0; i < count; ++i)
      noise[i] = random.pick(10) == 0 ? 0.0 : double(random.value(-1.0f, 1.0f));
    expectPairMatchesVoices(bassStart, snareStart, sineStart, bassSettings, snareSettings, noise,
                            count);
    if (HasFailure()) FAIL() << "round " << round;
  }
}

// A snare that sounds on noise alone, whose input is a zero wherever its draw
// is, here and there within a chunk that it ends still sounding (its filter
// must stand still at those samples), and one whose amplitude runs down to 0
// within the chunk.
TEST_P(DrumPair, SnareSilentWithinTheChunkMatchesSampleBySample) {
  RandomState random(4411);
  for (int round = 0; round < 400; ++round) {
    DrumVoice bassStart = randomVoice(random), snareStart = randomVoice(random);
    snareStart.amp = 0.5f;
    snareStart.ampAttackRate = 0.0f;
    snareStart.ampDecayRate = round % 2 == 0 ? -1e-4f : -0.01f;
    const SineOfPhase sineStart = randomSineCache(random);
    const DrumSettings bassSettings = randomSettings(random);
    DrumSettings snareSettings = randomSettings(random);
    snareSettings.oscBlend = 1.0;
    snareSettings.oneMinusOscBlend = 0.0;
    const std::uint32_t count = 2 + std::uint32_t(random.pick(int(kDrumPairSamples) - 1));
    double noise[kDrumPairSamples];
    for (std::uint32_t i = 0; i < count; ++i)
      noise[i] = random.pick(16) == 0 ? 0.0 : double(random.value(-1.0f, 1.0f));
    noise[random.pick(int(count) - 1)] = 0.0;
    expectPairMatchesVoices(bassStart, snareStart, sineStart, bassSettings, snareSettings, noise,
                            count);
    if (HasFailure()) FAIL() << "round " << round;
  }
}

// The usual pairing: a silent bass drum (its pitch still sweeping, its phase
// now and then wrapping, its sines taken by their signs) under a snare whose
// envelopes all decay, from any filter state, odd values included, with zero
// draws that stop the snare's filter, runaway filters, and chunks of one sample
// or a few (the inputs are worked out two samples at a time).
TEST_P(DrumPair, SilentBassDrumUnderASoundingSnareMatchesSampleBySample) {
  RandomState random(60317);
  int silentRounds = 0;  // most rounds, but for odd values of the voice
  for (int round = 0; round < 3000; ++round) {
    DrumVoice bassStart = randomVoice(random), snareStart = randomVoice(random);
    bassStart.amp = bassStart.ampAttackRate = 0.0f;
    bassStart.freqAttackRate = snareStart.ampAttackRate = snareStart.freqAttackRate = 0.0f;
    if (snareStart.amp == 0.0f) snareStart.amp = 0.25f;
    // Phases near the wrap, and pitches that wrap every few samples.
    if (random.pick(2) == 0) bassStart.phase = 1.0f - float(random.pick(100)) * 1e-4f;
    if (random.pick(2) == 0) snareStart.phase = 1.0f - float(random.pick(100)) * 1e-4f;
    if (random.pick(3) == 0) bassStart.phaseInc = snareStart.phaseInc = 0.9f;
    const SineOfPhase sineStart = randomSineCache(random);
    DrumSettings bassSettings = randomSettings(random);
    bassSettings.oscBlend = 0.0;
    bassSettings.oneMinusOscBlend = 1.0;
    const DrumSettings snareSettings = randomSettings(random);
    const std::uint32_t count = 1 + std::uint32_t(random.pick(random.pick(4) == 0 ? 9 : 256));
    double noise[kDrumPairSamples];
    for (std::uint32_t i = 0; i < count; ++i)
      noise[i] = random.pick(40) == 0 ? 0.0 : double(random.value(-1.0f, 1.0f));
    silentRounds += bassDrumSilent(bassStart, bassSettings) ? 1 : 0;
    expectPairMatchesVoices(bassStart, snareStart, sineStart, bassSettings, snareSettings, noise,
                            count);
    if (HasFailure()) FAIL() << "round " << round;
  }
  EXPECT_GT(silentRounds, 2000);
}

// A lone silent bass drum without resonance, its pitch sweeping for seconds
// after each stroke while its filter rings down to zeros of either sign (g
// below 0 alternates them), against the sample-by-sample render.
TEST_P(BlockPath, SilentBassDrumWithoutResonanceMatchesSampleBySample) {
  RandomState random(3331);
  for (int round = 0; round < 24; ++round) {
    resetToStartupState();
    for (int s = 0; s < kSteps; ++s)
      for (int t = 0; t < kTracks; ++t) Sequence.steps[s][t] = 0;
    Sequence.steps[0][0] = Sequence.steps[16][0] = 1;
    Sequence.steps[8][1] = round % 3 == 0 ? 1 : 0;
    for (float& b : Sequence.blend) b = random.value(0.0f, 1.0f);
    Master.bpm = 600.0f;
    Master.enable[1] = round % 2;
    BassDrum = {round % 4 == 0 ? 1e-4f : 0.0f,
                0.0f,
                random.value(0.5f, 3.0f),
                {random.value(0.0f, 1.0f), random.value(0.0f, 1.0f)},
                {random.value(0.0f, 1.0f), round % 5 == 0 ? 1.0f : random.value(0.5f, 1.0f)},
                round % 6 == 0 ? -0.0f : 0.0f};
    for (int block = 0; block < 12 && !HasFailure(); ++block) {
      refreshVoiceRates();
      expectBlockMatchesSamples(4410);
    }
    if (HasFailure()) FAIL() << "round " << round;
  }
}

// The block conversion against convertSample() one sample at a time, on the
// values at and around the clamp's bounds, odd values and random ones.
TEST_P(BlockPath, ConvertsBlocksAsSampleBySample) {
  std::vector<double> samples = {0.0,
                                 -0.0,
                                 0.5,
                                 -0.5,
                                 0.99999,
                                 1.0,
                                 -1.0,
                                 1.5,
                                 -1.5,
                                 -1.00004,
                                 -1.00002,
                                 1e-310,
                                 -1e-310,
                                 1e300,
                                 -1e300,
                                 INFINITY,
                                 -INFINITY,
                                 std::numeric_limits<double>::quiet_NaN(),
                                 2.99999999 / 32767.0};
  std::mt19937 rng(5);
  for (int i = 0; i < 1000; ++i)
    samples.push_back(std::uniform_real_distribution<double>(-1.1, 1.1)(rng));
  for (float volume :
       {1.0f, 0.8f, 0.0f, -0.0f, -1.0f, 2.0f, INFINITY, std::numeric_limits<float>::quiet_NaN()}) {
    for (std::size_t count : {samples.size(), samples.size() - 1, std::size_t(3)}) {
      std::vector<std::int16_t> expected(count), actual(count);
      for (std::size_t i = 0; i < count; ++i) expected[i] = convertSample(samples[i], volume);
      convertSamples(samples.data(), actual.data(), std::uint32_t(count), volume,
                     GetParam().on(kConvertLanes));
      EXPECT_EQ(expected, actual) << "volume " << volume << ", " << count << " samples";
    }
  }
}

// The skips of the block path (a bass drum whose samples repeat or whose
// sines are not needed, a silent or resting snare, an inaudible noise voice
// and its jumped draws) on the
// benchmark states, which reach them often, and on variants that bring signed
// zeros into the mix: there a -0 mix must still take the sign of a zero noise
// sample, and a snare at a gain of -0 flips a zero's sign.
TEST_P(BlockPath, SkippedVoicesMatchSampleBySample) {
  const struct {
    const char* name;
    void (*apply)();
  } variants[] = {
      {"as it is", [] {}},
      {"snare disabled", [] { Master.enable[1] = 0; }},
      {"noise at gain 0", [] { Master.gain[2] = 0.0f; }},
      {"noise at gain -0, snare disabled",
       [] {
         Master.gain[2] = -0.0f;
         Master.enable[1] = 0;
       }},
      {"negative gains",
       [] {
         for (float& g : Master.gain) g = -0.5f;
       }},
      {"drums at gain -0",
       [] {
         Master.gain[0] = -0.0f;
         Master.gain[1] = -0.0f;
       }},
      {"a snare that is silent at once",
       [] {
         SnareDrum.ampDecay = 0.0f;
         SnareDrum.freqDecay = 1.0f;
       }},
      {"no resonance, snare disabled half the time",
       [] {
         BassDrum.resonance = SnareDrum.resonance = 0.0f;
         Master.enable[1] = Sequence.steps[0][1];
       }},
      {"noise only, delay fed back",
       [] {
         Master.enable[0] = Master.enable[1] = 0;
         Delay = {0.25f, 0.5f};
       }},
  };
  for (int state = 0; state < kBenchStates; ++state) {
    for (const auto& variant : variants) {
      applyBenchState(state);
      variant.apply();
      for (int block = 0; block < 30 && !HasFailure(); ++block) {
        refreshVoiceRates();
        expectBlockMatchesSamples(kBlockSamples);
      }
      if (HasFailure()) FAIL() << "state " << state << ", " << variant.name;
    }
  }
}

// A lone snare with feedback whose input is a zero for a whole chunk, or for
// some of its samples: a triangle standing at its zero (phase -0.5) or
// passing through it, at a noise weight of 0. Its filter, rung into values
// where no stage's input equals the output before it, must be left exactly as
// it was by the frozen samples, however the run carries the filter.
TEST_P(BlockPath, LoneSnareFrozenForAChunkKeepsItsFilter) {
  const struct {
    const char* name;
    float freqEnv;
    float phaseInc;
  } cases[] = {{"standing at its zero", 0.0f, 0.0f},
               {"passing through it", 1.0f, 1e-6f},
               {"swept through it", 1.0f, 0.01f}};
  for (const auto& c : cases) {
    resetToStartupState();
    Master.enable[0] = Master.enable[2] = 0;
    Master.enable[1] = 1;
    for (auto& step : Sequence.steps) step[1] = 0;
    SnareDrum.oscBlend = 0.0f;
    SnareDrum.resonance = 0.7f;
    refreshVoiceRates();
    DrumVoice& voice = runningState.snareDrumVoice;
    voice.phase = -0.5f;
    voice.phaseInc = c.phaseInc;
    voice.freqEnv = c.freqEnv;
    voice.freqAttackRate = voice.ampAttackRate = 0.0f;
    voice.freqDecayRate = -1e-5f;
    voice.amp = 0.75f;
    voice.ampDecayRate = -1e-6f;
    voice.filter = {0.125, -0.25, 0.375, -0.5, 0.0625, 0.3, -0.7, 0.9};
    runningState.samplesToNextStep = 4000;
    expectBlockMatchesSamples(1000);
    if (HasFailure()) FAIL() << c.name;
  }
}

// The drums' mix, two samples at a time, at any gain a file could hold (signed
// zeros, denormals, infinities, NaN, values beyond a knob's range), with either
// drum, both or neither enabled, with or without a quiet noise voice: the
// sums' roundings and signs, and the -0 mixes that make the noise voice's every
// draw count, as sample by sample.
TEST_P(BlockPath, DrumMixAtOddGainsMatchesSampleBySample) {
  const float gains[] = {std::numeric_limits<float>::quiet_NaN(),
                         INFINITY,
                         -INFINITY,
                         0.0f,
                         -0.0f,
                         1e-40f,
                         -1e-40f,
                         1e30f,
                         -0.7f,
                         0.35f};
  for (float bassGain : gains) {
    for (float snareGain : gains) {
      // A NaN gain's NaN meeting the NaN of an infinite gain times a zero
      // sample: which of two NaNs a sum passes on (and so its sign) is left
      // open by the arithmetic, and the compiler may order the operands either way.
      if ((std::isnan(bassGain) && std::isinf(snareGain)) ||
          (std::isinf(bassGain) && std::isnan(snareGain)))
        continue;
      for (int enabled = 0; enabled < 8; ++enabled) {
        resetToStartupState();
        for (int s = 0; s < kSteps; ++s) Sequence.steps[s][0] = Sequence.steps[s][1] = 1;
        Master.bpm = 500.0f;
        SnareDrum = BassDrum = {0.2f, 0.5f, 0.05f, {0.3f, 0.6f}, {0.5f, 0.7f}, 0.8f};
        Master.gain[0] = bassGain;
        Master.gain[1] = snareGain;
        Master.gain[2] = 0.0f;  // a quiet noise voice, whose draws a -0 mix needs
        Master.enable[0] = enabled & 1;
        Master.enable[1] = (enabled >> 1) & 1;
        Master.enable[2] = enabled >> 2;
        // An empty line fed back below 0 passes a zero mix's sign to the output.
        Delay = {0.25f, -0.5f};
        for (int block = 0; block < 2 && !HasFailure(); ++block) {
          refreshVoiceRates();
          expectBlockMatchesSamples(2205);
        }
        if (HasFailure())
          FAIL() << "gains " << bassGain << ", " << snareGain << ", enabled " << enabled;
      }
    }
  }
}

// The offline render, which skips the ring, against playback's render into the ring.
TEST_P(BlockPath, OfflineBlocksAreThoseOfTheRing) {
  for (int state : {0, 3, 6}) {
    std::vector<std::int16_t> offline(20 * kBlockSamples), ring(20 * kBlockSamples);
    applyBenchState(state);
    for (int b = 0; b < 20; ++b) renderNextBlock(offline.data() + b * kBlockSamples);
    applyBenchState(state);
    for (int b = 0; b < 20; ++b) {
      refreshVoiceRates();
      renderBlock();
      copyRingSlot((renderedBlocks - 1) % kRingSlots, ring.data() + b * kBlockSamples);
    }
    EXPECT_EQ(offline, ring) << "state " << state;
  }
}
