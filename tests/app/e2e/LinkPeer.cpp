// A Link peer for the end-to-end tests: joins a session, reports it, changes it on command, and
// measures where a recording's beats fall on its grid.
//
// Usage: link_test_peer TEMPO. Prints "ready" once it has joined, then one line
// at each change it sees: "peers N", "tempo T" (three decimals), "playing 0|1".
// Commands, one a line on stdin:
//   tempo T        sets the session's tempo
//   start, stop    starts (with a bar's first beat now when alone) or stops it
//   watch PATH     follows a recording that grows as it is played (16-bit mono
//                  at 44 100 Hz, as SDL's disk driver writes it), noting when
//                  each chunk arrives
//   listen PORT    records the JACK audio port PORT instead (a client of the
//                  server JACK_DEFAULT_SERVER names, at 44 100 Hz), noting
//                  for each period when its first frame is heard: the
//                  period's start on the server's clock, on the session's
//                  clock, plus PORT's playback latency
//   mark           notes the moment, for the time to lock
//   phase S        measures the recording's last S seconds (below); prints one line
//   quit
//
// When a recorded sample was played: the driver writes each chunk as it takes
// it, and the player counts a chunk as played from when it is taken; so the
// chunk that begins at sample a was played no later than the first moment the
// file was seen to hold it, less a / R, R the device's rate measured over the
// run. The least of those bounds over the three seconds around a sample times
// it.
//
// The measure: each sound that starts after 10 ms of digital silence is a
// drum stroke; its first sample is timed, placed on the session's grid of
// sixteenths (four beats to the bar) and its distance to the nearest one is
// its error. The line: "phase strokes=N bars=B worst_ms=W p99_ms=P mean_ms=M
// off_pattern=K beat_samples=I device_rate=R lock_ms=L": B strokes on a bar's first
// sixteenth; K strokes on a sixteenth where the drum machine's default pattern
// has none (it strikes each beat, and the last sixteenth of every second bar);
// I the median distance between strokes a beat apart, in samples; R the
// device's rate in samples a second of the session's clock (a disk driver
// paced by sleeps runs a little off 44 100); L from the
// mark to the first stroke from which every stroke is within 10 ms (-1: none).
// With LINK_PEER_TRACE set, every stroke's time and error go to stderr.
#include <jack/jack.h>
#include <sys/stat.h>
#include <ableton/Link.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr double kRate = 44100.0;
constexpr double kQuantum = 4.0;
constexpr std::size_t kSilenceSamples = 441;  // 10 ms
constexpr double kLockMs = 10.0;
constexpr double kWindowMicros = 1.5e6;
constexpr std::int64_t kSameChunkMicros = 10'000;

struct Arrival {
  std::int64_t micros;  // when the file was first seen this long
  std::int64_t start;   // the sample at which the new chunk begins
};

std::mutex arrivalsLock;
std::vector<Arrival> arrivals;
std::atomic<bool> watching{false};
std::string watchedPath;

void watch(ableton::Link* link) {
  std::int64_t known = 0;
  std::int64_t lastChange = 0;
  while (watching) {
    struct stat st;
    if (stat(watchedPath.c_str(), &st) == 0 && st.st_size / 2 != known) {
      const std::int64_t now = link->clock().micros().count();
      std::lock_guard<std::mutex> hold(arrivalsLock);
      // A chunk may reach the file in more than one write: what comes within
      // a few milliseconds of the last arrival belongs to the same chunk.
      if (arrivals.empty() || now - lastChange > kSameChunkMicros) arrivals.push_back({now, known});
      lastChange = now;
      known = st.st_size / 2;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The JACK recording: filled by the process callback, which allocates
// nothing; what it has published is read after an acquire of the counts.
constexpr std::size_t kListenSamples = std::size_t(44100) * 1800;  // half an hour
constexpr std::size_t kListenPeriods = 1 << 20;
struct Listening {
  ableton::Link* link = nullptr;
  jack_client_t* client = nullptr;
  jack_port_t* input = nullptr;
  jack_port_t* source = nullptr;
  std::vector<std::int16_t> samples = std::vector<std::int16_t>(kListenSamples);
  std::vector<Arrival> periods = std::vector<Arrival>(kListenPeriods);
  std::atomic<std::size_t> sampleCount{0};
  std::atomic<std::size_t> periodCount{0};
};
Listening* listening = nullptr;

int listenProcess(jack_nframes_t frames, void* user) {
  auto* l = static_cast<Listening*>(user);
  jack_nframes_t cycleFrames = 0;
  jack_time_t cycleStart = 0, nextStart = 0;
  float periodUsecs = 0;
  if (jack_get_cycle_times(l->client, &cycleFrames, &cycleStart, &nextStart, &periodUsecs) != 0)
    return 0;
  // The server's clock and the session's, read together, carry the
  // period's start over to the session's clock.
  const std::int64_t onServer = std::int64_t(jack_get_time());
  const std::int64_t onSession = l->link->clock().micros().count();
  jack_latency_range_t latency{};
  jack_port_get_latency_range(l->source, JackPlaybackLatency, &latency);
  const double rate = double(jack_get_sample_rate(l->client));
  const std::int64_t heard = onSession - (onServer - std::int64_t(cycleStart)) +
                             std::llround(double(latency.max) * 1e6 / rate);
  const std::size_t at = l->sampleCount.load(std::memory_order_relaxed);
  const std::size_t period = l->periodCount.load(std::memory_order_relaxed);
  if (at + frames > kListenSamples || period == kListenPeriods) return 0;
  const auto* in = static_cast<const float*>(jack_port_get_buffer(l->input, frames));
  for (jack_nframes_t i = 0; i < frames; ++i)
    l->samples[at + i] = std::int16_t(std::lround(std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f)));
  l->periods[period] = {heard, std::int64_t(at)};
  l->sampleCount.store(at + frames, std::memory_order_release);
  l->periodCount.store(period + 1, std::memory_order_release);
  return 0;
}

bool listen(ableton::Link* link, const std::string& port) {
  auto* l = new Listening;
  l->link = link;
  jack_status_t status{};
  l->client = jack_client_open("link-peer-ear", JackNoStartServer, &status);
  if (l->client == nullptr) {
    delete l;
    return false;
  }
  l->input = jack_port_register(l->client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  l->source = jack_port_by_name(l->client, port.c_str());
  jack_set_process_callback(l->client, listenProcess, l);
  if (l->input == nullptr || l->source == nullptr || jack_activate(l->client) != 0 ||
      jack_connect(l->client, port.c_str(), jack_port_name(l->input)) != 0) {
    jack_client_close(l->client);
    delete l;
    return false;
  }
  listening = l;
  return true;
}

// When sample i was played, from the arrivals around it, on a device that
// plays rate samples a second; NaN when none.
double playedMicros(const std::vector<Arrival>& seen, double rate, double roughMicros,
                    std::int64_t i) {
  double best = NAN;
  for (const Arrival& a : seen) {
    if (std::fabs(double(a.micros) - roughMicros) > kWindowMicros) continue;
    const double origin = double(a.micros) - double(a.start) * 1e6 / rate;
    if (std::isnan(best) || origin < best) best = origin;
  }
  return best + double(i) * 1e6 / rate;
}

std::string measure(ableton::Link& link, double seconds, std::int64_t markMicros) {
  std::vector<Arrival> seen;
  std::vector<std::int16_t> samples;
  if (listening != nullptr) {
    const std::size_t periods = listening->periodCount.load(std::memory_order_acquire);
    const std::size_t count = listening->sampleCount.load(std::memory_order_acquire);
    seen.assign(listening->periods.begin(), listening->periods.begin() + std::ptrdiff_t(periods));
    samples.assign(listening->samples.begin(), listening->samples.begin() + std::ptrdiff_t(count));
  } else {
    {
      std::lock_guard<std::mutex> hold(arrivalsLock);
      seen = arrivals;
    }
    std::ifstream file(watchedPath, std::ios::binary);
    std::int16_t s;
    while (file.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  }
  if (seen.size() < 3 || samples.empty()) return "phase none";
  // The device's own rate on the session's clock, from the first and last
  // arrivals: a beat lasts rate x 60 / tempo samples of it.
  const double rate =
      double(seen.back().start - seen[1].start) * 1e6 / double(seen.back().micros - seen[1].micros);
  // A rough time for every sample from the whole run, to pick the arrivals near it.
  const double roughOrigin = double(seen.back().micros) - double(seen.back().start) * 1e6 / rate;
  const auto state = link.captureAppSessionState();
  const double tempo = state.tempo();
  const std::int64_t first =
      std::max<std::int64_t>(0, std::int64_t(samples.size()) - std::int64_t(seconds * kRate));

  int strokes = 0, bars = 0, offPattern = 0;
  double worst = 0, sum = 0;
  std::vector<double> errors;             // of the strokes measured, in ms, unsigned
  std::vector<std::int64_t> beatStrokes;  // sample numbers of the strokes on a beat
  std::int64_t lockedFrom = -1;           // the first stroke of the run within the target
  double lockedAt = NAN;
  std::size_t silent = 0;
  for (std::int64_t i = 0; i < std::int64_t(samples.size()); ++i) {
    if (samples[std::size_t(i)] == 0) {
      ++silent;
      continue;
    }
    const bool stroke = silent >= kSilenceSamples;
    silent = 0;
    if (!stroke) continue;
    const double at = playedMicros(seen, rate, roughOrigin + double(i) * 1e6 / rate, i);
    if (std::isnan(at)) continue;
    const double sixteenths =
        state.beatAtTime(std::chrono::microseconds(std::llround(at)), kQuantum) * 4.0;
    const double nearest = std::round(sixteenths);
    const double errorMs = (sixteenths - nearest) * 15000.0 / tempo;
    if (at >= double(markMicros)) {
      if (std::fabs(errorMs) > kLockMs) {
        lockedFrom = -1;
      } else if (lockedFrom < 0) {
        lockedFrom = i;
        lockedAt = at;
      }
    }
    if (std::getenv("LINK_PEER_TRACE"))
      std::fprintf(stderr, "stroke at sample %lld: %.0f us, sixteenth %.4f, %.3f ms off\n",
                   static_cast<long long>(i), at, sixteenths, errorMs);
    if (i < first) continue;
    ++strokes;
    worst = std::max(worst, std::fabs(errorMs));
    sum += std::fabs(errorMs);
    errors.push_back(std::fabs(errorMs));
    const long n = long(nearest);
    const long inBar = ((n % 16) + 16) % 16;
    if (inBar == 0) ++bars;
    if (inBar % 4 == 0)
      beatStrokes.push_back(i);
    else if (inBar != 15)
      ++offPattern;
  }
  std::vector<std::int64_t> gaps;
  for (std::size_t k = 1; k < beatStrokes.size(); ++k)
    gaps.push_back(beatStrokes[k] - beatStrokes[k - 1]);
  std::sort(gaps.begin(), gaps.end());
  const std::int64_t beatSamples = gaps.empty() ? -1 : gaps[gaps.size() / 2];
  std::sort(errors.begin(), errors.end());
  const double p99 = errors.empty() ? 0.0 : errors[errors.size() * 99 / 100];
  const double lockMs = lockedFrom < 0 ? -1.0 : (lockedAt - double(markMicros)) / 1000.0;
  char line[256];
  std::snprintf(line, sizeof line,
                "phase strokes=%d bars=%d worst_ms=%.3f p99_ms=%.3f mean_ms=%.3f off_pattern=%d "
                "beat_samples=%lld device_rate=%.1f lock_ms=%.1f",
                strokes, bars, worst, p99, strokes ? sum / strokes : 0.0, offPattern,
                static_cast<long long>(beatSamples), rate, lockMs);
  return line;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: link_test_peer TEMPO\n");
    return 2;
  }
  ableton::Link link(std::atof(argv[1]));
  link.enableStartStopSync(true);
  link.enable(true);
  std::cout << "ready" << std::endl;

  std::atomic<bool> running{true};
  // Reports what changes, from its own thread, so that stdin may block.
  std::thread reporter([&] {
    std::size_t peers = 0;
    double tempo = -1;
    int playing = -1;
    while (running) {
      const auto state = link.captureAppSessionState();
      const std::size_t p = link.numPeers();
      const double t = std::round(state.tempo() * 1000.0) / 1000.0;
      const int pl = state.isPlaying() ? 1 : 0;
      char line[64];
      if (p != peers) {
        std::snprintf(line, sizeof line, "peers %zu", p);
        std::cout << line << std::endl;
      }
      if (t != tempo) {
        std::snprintf(line, sizeof line, "tempo %.3f", t);
        std::cout << line << std::endl;
      }
      if (pl != playing) std::cout << "playing " << pl << std::endl;
      peers = p;
      tempo = t;
      playing = pl;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  std::thread watcher;
  std::int64_t mark = 0;
  std::string input;
  while (std::getline(std::cin, input)) {
    std::istringstream words(input);
    std::string command;
    words >> command;
    const auto now = link.clock().micros();
    if (command == "tempo") {
      double tempo = 0;
      words >> tempo;
      auto state = link.captureAppSessionState();
      state.setTempo(tempo, now);
      link.commitAppSessionState(state);
    } else if (command == "start" || command == "stop") {
      auto state = link.captureAppSessionState();
      if (command == "start")
        state.setIsPlayingAndRequestBeatAtTime(true, now, 0.0, kQuantum);
      else
        state.setIsPlaying(false, now);
      link.commitAppSessionState(state);
    } else if (command == "watch" && !watching) {
      words >> watchedPath;
      watching = true;
      watcher = std::thread(watch, &link);
    } else if (command == "listen" && listening == nullptr && !watching) {
      std::string port;
      std::getline(words >> std::ws, port);  // a port's name may hold spaces
      if (!listen(&link, port)) std::cout << "listen failed" << std::endl;
    } else if (command == "mark") {
      mark = now.count();
    } else if (command == "phase") {
      double seconds = 0;
      words >> seconds;
      std::cout << measure(link, seconds, mark) << std::endl;
    } else if (command == "quit") {
      break;
    }
  }
  watching = false;
  running = false;
  if (watcher.joinable()) watcher.join();
  if (listening != nullptr) jack_client_close(listening->client);
  reporter.join();
  link.enable(false);
  return 0;
}
