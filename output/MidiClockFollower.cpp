// Where a MIDI clock coming in puts the pattern and how fast it goes.
#include "output/MidiClockFollower.h"

#include <algorithm>
#include <cmath>

#include "common/SampleRate.h"
#include "platform/audio/MidiClockWriter.h"

namespace {
constexpr double kTicksPerBeat = 24.0;
constexpr double kSamplesPerMinute = 60.0 * kSampleRate;

// A clock this far off the line is off it: beyond a 2 ms jitter plus what the
// line itself may be off by after a few beats.
constexpr double kOffLineSamples = 3.5e-3 * kSampleRate;
// So many in a row, all on one side, are a new tempo rather than jitter; the
// line starts again from them.
constexpr int kOffLineClocks = 3;
// A clock this many ticks after the one before it (at the line's tempo) ends a
// gap: the clocks before it say nothing of the time after.
constexpr double kGapTicks = 4.0;
// Before the clocks have given a tempo, a gap is judged at the slowest tempo
// followed, so that a source far slower than the BPM field's tempo is not
// taken for a run of gaps (and never gives a line).
constexpr double kSlowestTickSamples = kSamplesPerMinute / (kTicksPerBeat * MidiClockFollower::kSlowestTempo);
}  // namespace

void MidiClockFollower::reset(double tempo) {
  head_ = size_ = 0;
  offset_ = 0.0;
  slope_ = tempo > 0.0 ? kSamplesPerMinute / (kTicksPerBeat * tempo) : kSampleRate / 48.0;
  offLine_ = offSide_ = 0;
  count_ = base_ = 0;
  running_ = clockedSinceStart_ = false;
  moves_ = 0;
  movedTo_ = 0;
  resumeCount_ = 0;
  resumeSample_ = stopSample_ = 0;
}

void MidiClockFollower::take(std::uint64_t sample, const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  switch (bytes[0]) {
    case kMidiClock:
      clock(sample);
      return;
    case kMidiStart:
      base_ = count_;
      running_ = true;
      clockedSinceStart_ = false;
      break;
    case kMidiContinue:
      if (running_) return;  // already going: nothing to carry on from
      running_ = true;
      clockedSinceStart_ = false;
      break;
    case kMidiStop:
      if (running_) stopSample_ = sample;
      running_ = false;
      return;
    case kMidiSongPosition: {
      if (size < 3) return;
      const std::int64_t sixteenths =
          std::int64_t(bytes[1] & 0x7F) | std::int64_t(bytes[2] & 0x7F) << 7;
      base_ = count_ - kTicksPerStep * sixteenths;
      break;
    }
    default:
      return;
  }
  ++moves_;
  movedTo_ = nextTick();
}

void MidiClockFollower::clock(std::uint64_t sample) {
  if (size_ > 0) {
    const double since = double(std::int64_t(sample - newest().sample));
    const double tick = size_ >= 2 ? slope_ : std::max(slope_, kSlowestTickSamples);
    if (since > kGapTicks * tick) {
      // After a gap the line keeps only its tempo, from this clock on.
      size_ = 0;
      offLine_ = 0;
    } else if (size_ >= 2) {
      const double off = since - lineAt(count_);
      const int side = off > kOffLineSamples ? 1 : off < -kOffLineSamples ? -1 : 0;
      if (side != 0 && side == offSide_) {
        ++offLine_;
      } else {
        offLine_ = side != 0 ? 1 : 0;
      }
      offSide_ = side;
    }
  }
  ring_[head_] = {count_, sample};
  head_ = (head_ + 1) % kWindow;
  if (size_ < kWindow) ++size_;
  // Beyond eight seconds back, and beyond the least kept, the oldest go.
  while (size_ > kWindowLeast &&
         double(sample - ring_[(head_ + kWindow - size_) % kWindow].sample) >
             kWindowSeconds * kSampleRate)
    --size_;
  if (offLine_ >= kOffLineClocks) {
    keepNewest(kOffLineClocks);
    offLine_ = 0;
    offSide_ = 0;
  }
  fit();
  if (running_) {
    if (!clockedSinceStart_) {
      resumeCount_ = count_;
      resumeSample_ = sample;
      clockedSinceStart_ = true;
    }
  } else {
    ++base_;  // stopped: the count stands still
  }
  ++count_;
}

void MidiClockFollower::keepNewest(int n) {
  if (size_ > n) size_ = n;
}

void MidiClockFollower::fit() {
  if (size_ < 2) {
    offset_ = 0.0;
    return;
  }
  // Relative to the newest clock, so that the sums stay small and exact.
  const Clock& last = newest();
  double sx = 0.0, sy = 0.0;
  for (int i = 0; i < size_; ++i) {
    const Clock& c = ring_[(head_ + kWindow - 1 - i) % kWindow];
    sx += double(c.count - last.count);
    sy += double(std::int64_t(c.sample - last.sample));
  }
  const double mx = sx / size_, my = sy / size_;
  double sxx = 0.0, sxy = 0.0;
  for (int i = 0; i < size_; ++i) {
    const Clock& c = ring_[(head_ + kWindow - 1 - i) % kWindow];
    const double dx = double(c.count - last.count) - mx;
    const double dy = double(std::int64_t(c.sample - last.sample)) - my;
    sxx += dx * dx;
    sxy += dx * dy;
  }
  // Clocks all on one sample say no tempo: the line keeps the one it had.
  const double slope = sxy / sxx;
  if (slope >= 1.0) slope_ = slope;
  offset_ = my - slope_ * mx;
}

// The line's sample for clock count c, relative to the newest clock's sample.
double MidiClockFollower::lineAt(std::int64_t count) const {
  return offset_ + slope_ * double(count - newest().count);
}

bool MidiClockFollower::silent(std::uint64_t now) const {
  return size_ == 0 || double(std::int64_t(now - newest().sample)) > kLostBeats * kTicksPerBeat * slope_;
}

MidiClockFollower::State MidiClockFollower::state(std::uint64_t now) const {
  if (!running_) return State::kStopped;
  if (!clockedSinceStart_) return State::kWaiting;
  return silent(now) ? State::kLost : State::kRunning;
}

double MidiClockFollower::sampleOfTick(double tick) const {
  const double count = tick + double(base_);
  if (clockedSinceStart_ && count == double(resumeCount_)) return double(resumeSample_);
  const Clock& last = newest();
  return double(last.sample) + offset_ + slope_ * (count - double(last.count));
}

std::int64_t MidiClockFollower::stepStart(std::int64_t step) const {
  return std::int64_t(std::ceil(sampleOfTick(double(step * kTicksPerStep))));
}

double MidiClockFollower::tickAt(double sample) const {
  const Clock& last = newest();
  return double(last.count) + (sample - double(last.sample) - offset_) / slope_ - double(base_);
}

bool MidiClockFollower::mayBegin(std::int64_t step) const {
  return running_ && clockedSinceStart_ && step * kTicksPerStep <= lastTick() + kAheadTicks;
}

double MidiClockFollower::tempo() const { return kSamplesPerMinute / (kTicksPerBeat * slope_); }
