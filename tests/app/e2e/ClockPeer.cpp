// A MIDI clock's sender for the end-to-end test, with a recorder: two JACK clients of the server
// JACK_DEFAULT_SERVER names, the sender's MIDI output connected to "Vimbrel 2:in" and
// "Vimbrel 2:out" to the recorder's input.
//
// Usage: midi_clock_test_peer BPM SEED BEATS. Prints "ready" once connected;
// on the line "go" on stdin it sends, from half a second on, Start, then
// BEATS beats of clocks (24 a beat) at BPM, each moved by a seeded jitter of up
// to 2 ms either way, then Stop half a tick after the last; it records the
// drum machine's sound meanwhile and, half a second after the Stop, prints
// "measure strokes=N worst_ms=W first_ms=F after_stop=K" and ends:
// the strokes (sounds after 10 ms of silence) from the third beat on, the
// worst distance of their first frame to the nearest step (six clocks) of the
// steady clock, the first stroke's distance to the first clock's frame, and
// the strokes that began after the Stop.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr double kRate = 44100.0;
constexpr double kFramesPerMs = kRate / 1000.0;

struct Message {
  std::uint64_t frame;
  std::uint8_t byte;
};

std::vector<Message> messages;
std::atomic<std::size_t> messageCount{0};
std::atomic<std::size_t> sent{0};
jack_client_t* sender = nullptr;
jack_client_t* recorder = nullptr;
jack_port_t* midiOut = nullptr;
jack_port_t* audioIn = nullptr;
std::vector<float> audio(std::size_t(kRate * 120));
std::atomic<std::size_t> recorded{0};
std::atomic<std::uint64_t> firstFrame{0};

int send(jack_nframes_t frames, void*) {
  void* out = jack_port_get_buffer(midiOut, frames);
  jack_midi_clear_buffer(out);
  const std::uint64_t first = jack_last_frame_time(sender);
  const std::size_t count = messageCount.load(std::memory_order_acquire);
  std::size_t next = sent.load(std::memory_order_relaxed);
  for (; next < count && messages[next].frame < first + frames; ++next) {
    const jack_nframes_t at = messages[next].frame > first ? jack_nframes_t(messages[next].frame - first) : 0;
    jack_midi_event_write(out, at, &messages[next].byte, 1);
  }
  sent.store(next, std::memory_order_release);
  return 0;
}

int record(jack_nframes_t frames, void*) {
  const std::size_t at = recorded.load(std::memory_order_relaxed);
  if (at + frames > audio.size()) return 0;
  if (at == 0) firstFrame.store(jack_last_frame_time(recorder), std::memory_order_release);
  const auto* in = static_cast<const float*>(jack_port_get_buffer(audioIn, frames));
  std::copy(in, in + frames, audio.begin() + std::ptrdiff_t(at));
  recorded.store(at + frames, std::memory_order_release);
  return 0;
}

jack_client_t* open(const char* name) {
  jack_status_t status{};
  jack_client_t* c = jack_client_open(name, JackNoStartServer, &status);
  if (c == nullptr) {
    std::printf("no JACK server\n");
    std::exit(1);
  }
  return c;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: midi_clock_test_peer BPM SEED BEATS\n");
    return 2;
  }
  const double bpm = std::atof(argv[1]);
  std::mt19937 random(unsigned(std::atoi(argv[2])));
  const int beats = std::atoi(argv[3]);
  sender = open("clock sender");
  recorder = open("clock recorder");
  midiOut = jack_port_register(sender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  audioIn = jack_port_register(recorder, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(sender, send, nullptr);
  jack_set_process_callback(recorder, record, nullptr);
  if (jack_activate(sender) != 0 || jack_activate(recorder) != 0 ||
      jack_connect(sender, jack_port_name(midiOut), "Vimbrel 2:in") != 0 ||
      jack_connect(recorder, "Vimbrel 2:out", jack_port_name(audioIn)) != 0) {
    std::printf("could not connect\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line) && line != "go";) {
  }
  const double tick = kRate * 60.0 / (24.0 * bpm);
  std::uniform_real_distribution<double> jitter(-2.0 * kFramesPerMs, 2.0 * kFramesPerMs);
  const std::uint64_t base = jack_frame_time(sender) + std::uint64_t(kRate / 2);
  const double firstClock = double(base) + kFramesPerMs;
  messages.push_back({base, 0xFA});
  std::vector<double> steady;
  for (int i = 0; i < 24 * beats; ++i) {
    const double place = firstClock + i * tick;
    steady.push_back(place);
    const std::uint64_t frame = std::max(std::uint64_t(std::llround(place + jitter(random))),
                                         messages.back().frame);
    messages.push_back({frame, 0xF8});
  }
  const std::uint64_t stop = std::uint64_t(steady.back() + tick / 2);
  messages.push_back({stop, 0xFC});
  messageCount.store(messages.size(), std::memory_order_release);
  while (jack_frame_time(sender) < stop + std::uint64_t(kRate / 2))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  jack_deactivate(sender);
  jack_deactivate(recorder);

  const std::uint64_t origin = firstFrame.load();
  const std::size_t count = recorded.load();
  std::vector<double> strokes;
  std::size_t quiet = 441;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::fabs(audio[i]) < 1e-4f) {
      ++quiet;
      continue;
    }
    if (quiet >= 441) strokes.push_back(double(origin + i));
    quiet = 0;
  }
  double worst = 0.0, first = -1.0;
  int measured = 0, afterStop = 0;
  for (const double s : strokes) {
    if (s < double(base)) continue;
    if (first < 0) first = std::fabs(s - double(messages[1].frame)) / kFramesPerMs;
    if (s >= double(stop) + 2 * kFramesPerMs) {
      ++afterStop;
      continue;
    }
    if (s < steady[48]) continue;
    const double step = std::round((s - firstClock) / (6 * tick));
    worst = std::max(worst, std::fabs(s - std::ceil(firstClock + step * 6 * tick)) / kFramesPerMs);
    ++measured;
  }
  std::printf("measure strokes=%d worst_ms=%.3f first_ms=%.3f after_stop=%d\n", measured, worst,
              first, afterStop);
  std::fflush(stdout);
  jack_client_close(sender);
  jack_client_close(recorder);
  return 0;
}
