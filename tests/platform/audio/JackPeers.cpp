// A private JACK server for a test, and a client that records what the drum machine's ports send.
#include "tests/platform/audio/JackPeers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio/JackLoopingDevice.h"

namespace {
// Passed to JACK as its error and info handler in place of the default printing; a server still
// starting up would otherwise print a failure for each probe.
void quiet(const char*) {}

// Tells whether a server is up by opening a client and closing it at once. JackNoStartServer keeps
// the JACK library from launching a server itself, so success means one was already running. No
// server name is passed, so JACK_DEFAULT_SERVER decides which one is asked.
bool answers() {
  jack_set_error_function(&quiet);
  jack_set_info_function(&quiet);
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}
}  // namespace

JackServer::JackServer(std::uint32_t rate, const std::string& name, std::uint32_t period)
    : rate_(rate), period_(period) {
  // pid_ stays -1 on this path, which with external_ keeps stop() and signal() from touching the
  // server. It is probed just once, so it must be up already.
  if (const char* external = std::getenv("VIMBREL_TEST_JACK_SERVER")) {
    external_ = true;
    name_ = external;
    ready_ = answers();
    return;
  }
  // Process id and counter together keep names apart between test processes and within one: the
  // second unnamed server of process 1234 is "vimbrel-test-1234-2".
  static int serial = 0;
  name_ = name.empty() ? "vimbrel-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial)
                       : name;
  // Must come before start(), whose probes find the server through this variable. The 1 overwrites
  // the name left by an earlier JackServer.
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  ready_ = start();
}

bool JackServer::start() {
  // Both strings are made before the fork, so the child allocates no memory between fork and exec,
  // where another thread's heap lock could be held forever.
  const std::string rate = std::to_string(rate_);
  const std::string period = std::to_string(period_);
  pid_ = fork();
  if (pid_ == 0) {
    // Quiet, on the dummy driver, without real-time scheduling (CI has none).
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r",
           rate.c_str(), "-p", period.c_str(), static_cast<char*>(nullptr));
    // Reached only if jackd could not be executed. _exit skips the exit handlers and stdio buffers
    // copied from the parent, which then sees its probes fail.
    _exit(127);
  }
  if (pid_ < 0) return false;
  // Up to 100 probes with 50 ms between them, so about 5 s of waiting. On failure pid_ stays set,
  // and stop() can still end the child.
  for (int i = 0; i < 100; ++i) {
    if (answers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void JackServer::stop(int signal) {
  if (external_ || pid_ <= 0) return;
  kill(pid_, signal);
  // A server a test left standing (SIGSTOP) takes the signal only once it runs again.
  kill(pid_, SIGCONT);
  int status = 0;
  // Waiting reaps the child and makes sure it is gone before restart() uses the name again. With
  // pid_ at -1, a second stop(), such as the destructor's, does nothing.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void JackServer::signal(int signal) const {
  if (!external_ && pid_ > 0) kill(pid_, signal);
}

bool JackServer::restart() {
  if (external_) return false;
  stop(SIGTERM);
  ready_ = start();
  return ready_;
}

Capture::Capture(double seconds) {
  // The rate is unknown until open(), so there is room for 192000 frames a second. For 2 s that is
  // 384000 samples, which at 44100 Hz last about 8.7 s.
  audio_.resize(std::size_t(seconds * 192000));
  events_.resize(std::size_t(seconds * 2000) + 64);
  periods_.resize(std::size_t(seconds * 200) + 64);  // periods of 256 frames or more
}

Capture::~Capture() { close(); }

bool Capture::open(std::string* why) {
  jack_status_t status{};
  client_ = jack_client_open("vimbrel-capture", JackNoStartServer, &status);
  if (client_ == nullptr) {
    *why = "the recorder could not reach the JACK server";
    return false;
  }
  rate_ = jack_get_sample_rate(client_);
  audioIn_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  midiIn_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  // Ports and callbacks are set up before jack_activate, since process() may run from then on and
  // reads both ports. If a port is null, the test below skips activation; client_ stays set for
  // close().
  jack_set_process_callback(client_, &Capture::process, this);
  jack_set_xrun_callback(
      client_,
      [](void* user) {
        auto* self = static_cast<Capture*>(user);
        // The count before the increment is the slot: the first xrun fills slot 0, the 256th slot
        // 255. Later ones are counted but their frames are not kept.
        const int n = self->xruns_.fetch_add(1, std::memory_order_relaxed);
        if (n < int(kXrunsKept)) self->xrunFrames_[n] = jack_frame_time(self->client_);
        return 0;
      },
      this);
  if (audioIn_ == nullptr || midiIn_ == nullptr || jack_activate(client_) != 0) {
    *why = "the recorder's ports were refused";
    return false;
  }
  return true;
}

bool Capture::connect() {
  const std::string audio = std::string(kJackClientName) + ":" + kJackAudioPort;
  const std::string midi = std::string(kJackClientName) + ":" + kJackMidiPort;
  return jack_connect(client_, audio.c_str(), jack_port_name(audioIn_)) == 0 &&
         jack_connect(client_, midi.c_str(), jack_port_name(midiIn_)) == 0;
}

int Capture::process(jack_nframes_t frames, void* user) {
  auto* self = static_cast<Capture*>(user);
  const std::size_t at = self->audioCount_.load(std::memory_order_relaxed);
  // A period that does not fit whole is dropped with its events and its period record, and no
  // count moves.
  if (at + frames > self->audio_.size()) return 0;
  if (at == 0)
    self->firstFrame_.store(jack_last_frame_time(self->client_), std::memory_order_release);
  const auto* in = static_cast<const float*>(jack_port_get_buffer(self->audioIn_, frames));
  std::memcpy(self->audio_.data() + at, in, sizeof(float) * frames);
  void* midi = jack_port_get_buffer(self->midiIn_, frames);
  std::size_t n = self->eventCount_.load(std::memory_order_relaxed);
  const jack_nframes_t count = jack_midi_get_event_count(midi);
  for (jack_nframes_t i = 0; i < count && n < self->events_.size(); ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, midi, i) != 0) continue;
    CapturedEvent& e = self->events_[n++];
    // Event times are offsets within the cycle: 100 in a period that begins at recording frame
    // 3072 gives 3172.
    e.frame = at + event.time;
    // Longer messages, such as system exclusive, are cut to their first three bytes.
    e.size = std::uint8_t(event.size < 3 ? event.size : 3);
    std::memcpy(e.bytes, event.buffer, e.size);
  }
  // Published after the entries are filled; the acquire in events() pairs with it, so a reader on
  // another thread never sees a half-written event.
  self->eventCount_.store(n, std::memory_order_release);
  const std::size_t p = self->periodCount_.load(std::memory_order_relaxed);
  if (p < self->periods_.size()) {
    CapturedPeriod& period = self->periods_[p];
    period.frame = at;
    period.at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
    period.state = jack_transport_query(self->client_, &period.position);
    period.serverFrame = jack_last_frame_time(self->client_);
    period.frames = frames;
    self->periodCount_.store(p + 1, std::memory_order_release);
  }
  // Stored last, so a thread that reads this count first also sees the events and periods recorded
  // up to it.
  self->audioCount_.store(at + frames, std::memory_order_release);
  return 0;
}

std::vector<std::uint64_t> Capture::xrunFrames() const {
  const int n = std::min(xruns_.load(std::memory_order_relaxed), int(kXrunsKept));
  return std::vector<std::uint64_t>(xrunFrames_, xrunFrames_ + n);
}

std::vector<float> Capture::audio() const {
  const std::size_t n = audioCount_.load(std::memory_order_acquire);
  return std::vector<float>(audio_.begin(), audio_.begin() + std::ptrdiff_t(n));
}

std::vector<CapturedEvent> Capture::events() const {
  const std::size_t n = eventCount_.load(std::memory_order_acquire);
  return std::vector<CapturedEvent>(events_.begin(), events_.begin() + std::ptrdiff_t(n));
}

std::vector<CapturedPeriod> Capture::periods() const {
  const std::size_t n = periodCount_.load(std::memory_order_acquire);
  return std::vector<CapturedPeriod>(periods_.begin(), periods_.begin() + std::ptrdiff_t(n));
}

std::uint32_t Capture::playbackLatency(const char* port) const {
  // Zeroed, so an unknown port reports a latency of 0.
  jack_latency_range_t range{};
  if (jack_port_t* p = jack_port_by_name(client_, port))
    jack_port_get_latency_range(p, JackPlaybackLatency, &range);
  return range.max;
}

void Capture::close() {
  if (client_ == nullptr) return;
  // Deactivating ends the process callbacks before the client goes. The recorded vectors and
  // counts stay readable afterwards.
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
}

std::vector<ListedPort> listDrumMachinePorts() {
  std::vector<ListedPort> listed;
  jack_status_t status{};
  jack_client_t* client = jack_client_open("vimbrel-lister", JackNoStartServer, &status);
  // An empty list therefore means either no server or no matching ports.
  if (client == nullptr) return listed;
  const std::string prefix = std::string(kJackClientName) + ":";
  if (const char** ports = jack_get_ports(client, nullptr, nullptr, 0)) {
    for (int i = 0; ports[i] != nullptr; ++i) {
      // The prefix ends in the colon, so a client whose name merely begins with the same text does
      // not match.
      if (std::strncmp(ports[i], prefix.c_str(), prefix.size()) != 0) continue;
      jack_port_t* port = jack_port_by_name(client, ports[i]);
      ListedPort p{ports[i], jack_port_type(port), {}};
      // JACK returns null for a port without connections. The names are copied into strings before
      // the array is freed.
      if (const char** connected = jack_port_get_all_connections(client, port)) {
        for (int j = 0; connected[j] != nullptr; ++j) p.connections.push_back(connected[j]);
        jack_free(connected);
      }
      listed.push_back(p);
    }
    jack_free(ports);
  }
  jack_client_close(client);
  return listed;
}

NoteSender::NoteSender() { notes_.reserve(4096); }

NoteSender::~NoteSender() { close(); }

bool NoteSender::open(std::string* why) {
  jack_status_t status{};
  client_ = jack_client_open("note sender", JackNoStartServer, &status);
  if (client_ == nullptr) {
    *why = "the sender could not join the server";
    return false;
  }
  out_ = jack_port_register(client_, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client_, &NoteSender::process, this);
  if (out_ == nullptr || jack_activate(client_) != 0) {
    *why = "the sender's port was refused";
    return false;
  }
  return true;
}

bool NoteSender::connect() {
  const std::string in = std::string(kJackClientName) + ":" + kJackMidiInPort;
  return jack_connect(client_, jack_port_name(out_), in.c_str()) == 0;
}

void NoteSender::send(const std::vector<SentNote>& notes) {
  notes_ = notes;
  // Stored after the notes are in place; process() loads it with acquire before it reads them.
  count_.store(notes_.size(), std::memory_order_release);
}

int NoteSender::process(jack_nframes_t frames, void* user) {
  auto* self = static_cast<NoteSender*>(user);
  void* out = jack_port_get_buffer(self->out_, frames);
  // An output MIDI buffer must be cleared every cycle, even when nothing is sent, or old events
  // could go out again.
  jack_midi_clear_buffer(out);
  const std::size_t count = self->count_.load(std::memory_order_acquire);
  const std::uint64_t first = jack_last_frame_time(self->client_);
  std::size_t next = self->next_.load(std::memory_order_relaxed);
  // Stops at the first note beyond this cycle, hence the need for frame order. With first 10240
  // and 1024 frames, a note at 10300 goes out at offset 60, while one at 11264 waits for the next
  // cycle.
  for (; next < count && self->notes_[next].frame < first + frames; ++next) {
    const SentNote& n = self->notes_[next];
    // A late note is counted and still sent, at offset 0.
    if (n.frame < first) self->late_.fetch_add(1, std::memory_order_relaxed);
    const jack_nframes_t at = n.frame > first ? jack_nframes_t(n.frame - first) : 0;
    jack_midi_event_write(out, at, n.bytes, n.size);
  }
  self->next_.store(next, std::memory_order_release);
  return 0;
}

void NoteSender::close() {
  if (client_ == nullptr) return;
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
}

TransportTool::TransportTool() {
  int fds[2];
  // Without a pipe, pid_ and in_ both stay -1: started() is false, and send() and end() do
  // nothing.
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[0], 0);
    close(fds[0]);
    // If the child kept this writing end, its standard input would never reach end of file when
    // the parent closes its own.
    close(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // Nothing of this process's JACK clients goes with it.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execlp("jack_transport", "jack_transport", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  in_ = fds[1];
  if (pid_ < 0) {
    close(in_);
    in_ = -1;
  }
}

void TransportTool::send(const std::string& line) {
  if (in_ < 0) return;
  const std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) != ssize_t(text.size())) return;
}

void TransportTool::end() {
  if (pid_ <= 0) return;
  send("quit");
  // Closing the pipe gives the tool end of file as a second cue to finish, and in_ at -1 turns
  // later sends into no-ops.
  if (in_ >= 0) close(in_);
  in_ = -1;
  for (int i = 0; i < 100; ++i) {
    // WNOHANG returns 0 while the child still runs, so this polls 100 times, 10 ms apart.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  // SIGKILL cannot be caught or ignored, so the blocking wait after it will end.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

TransportTool::~TransportTool() { end(); }
