// A MIDI clock's sender for tests: its steady clock, and its messages as they arrive, each clock
// moved by a seeded jitter.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

constexpr double kRate = 44100.0;
constexpr double kMs = kRate / 1000.0;  // samples in a millisecond
constexpr std::uint8_t kClock = 0xF8;

struct Message {
  std::uint64_t sample;
  std::uint8_t bytes[3];
  std::uint8_t size;
};

// A sender: its steady clock (where each tick belongs, fractional samples) and
// the messages as they arrive, each clock moved by up to `jitterMs` either way
// (spread evenly, or, the worst a bound allows, always by all of it, early or
// late at random).
enum class Jitter { kEven, kExtreme };
class Sender {
 public:
  explicit Sender(std::uint32_t seed, double jitterMs = 0.0, Jitter kind = Jitter::kEven)
      : random_(seed), jitter_(jitterMs), kind_(kind) {}
  void send(double at, std::uint8_t status) { push(at, {status, 0, 0}, 1); }
  void songPosition(double at, int sixteenths) {
    push(at, {0xF2, std::uint8_t(sixteenths & 0x7F), std::uint8_t(sixteenths >> 7)}, 3);
  }
  // `ticks` clocks at `bpm`, the first at `at`; returns where the next would be.
  double clocks(double at, double bpm, int ticks, std::vector<double>* steady = nullptr) {
    const double spacing = kRate * 60.0 / (24.0 * bpm);
    std::uniform_real_distribution<double> off(-jitter_ * kMs, jitter_ * kMs);
    for (int i = 0; i < ticks; ++i) {
      const double place = at + i * spacing;
      if (steady) steady->push_back(place);
      double moved = jitter_ > 0 ? off(random_) : 0.0;
      if (kind_ == Jitter::kExtreme) moved = moved < 0 ? -jitter_ * kMs : jitter_ * kMs;
      const double arrives = std::max(0.0, std::round(place + moved));
      push(arrives, {kClock, 0, 0}, 1);
    }
    return at + ticks * spacing;
  }
  // The messages in the order they arrive (jitter may swap two clocks' stamps, never their order).
  std::vector<Message> arrivals() const {
    std::vector<Message> sorted = messages_;
    for (std::size_t i = 1; i < sorted.size(); ++i)
      sorted[i].sample = std::max(sorted[i].sample, sorted[i - 1].sample);
    return sorted;
  }

 private:
  void push(double at, std::initializer_list<std::uint8_t> bytes, std::uint8_t size) {
    Message m{std::uint64_t(std::llround(at)), {}, size};
    std::copy(bytes.begin(), bytes.end(), m.bytes);
    messages_.push_back(m);
  }
  std::mt19937 random_;
  double jitter_;
  Jitter kind_;
  std::vector<Message> messages_;
};

