// A private JACK server for a test, and a client that records what the drum machine's ports send.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// jackd on its dummy driver under a fresh name, which every JACK client of this
// process then reaches (JACK_DEFAULT_SERVER). Started by the test, ended by its
// process id. When VIMBREL_TEST_JACK_SERVER is set (PipeWire's JACK, started
// by the script around the test), that server is used instead and never ended.
class JackServer {
 public:
  explicit JackServer(std::uint32_t rate = 44100, const std::string& name = "",
                      std::uint32_t period = 1024);
  ~JackServer() { stop(SIGTERM); }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;
  // True once a client can connect, within a few seconds.
  bool ready() const { return ready_; }
  bool external() const { return external_; }
  const std::string& name() const { return name_; }
  // Ends the server (SIGKILL: as if it crashed) and waits for it.
  void stop(int signal);
  // Sends the server a signal that does not end it (SIGSTOP, SIGCONT).
  void signal(int signal) const;
  // The same name started again.
  bool restart();

 private:
  bool start();
  std::string name_;
  std::uint32_t rate_;
  std::uint32_t period_;
  pid_t pid_ = -1;
  bool ready_ = false;
  bool external_ = false;
};

// When a period of the recording was taken: its first frame, and the steady
// clock's nanoseconds then.
struct CapturedPeriod {
  std::uint64_t frame;
  std::int64_t at;
  // The transport as the period began, as every client of the cycle reads it.
  jack_transport_state_t state = JackTransportStopped;
  jack_position_t position{};
  jack_nframes_t frames = 0;
  std::uint64_t serverFrame = 0;  // the server's frame clock at the period's first frame
};

struct CapturedEvent {
  std::uint64_t frame;  // in the recording's frames
  std::uint8_t bytes[3];
  std::uint8_t size;
};

// A JACK client with an audio and a MIDI input, recording into memory made
// beforehand (no allocation on JACK's thread), frame for frame.
class Capture {
 public:
  explicit Capture(double seconds);
  ~Capture();
  bool open(std::string* why);
  // Connects the drum machine's ports to the recorder's.
  bool connect();
  std::uint32_t rate() const { return rate_; }
  // The server's frame clock now, and at the recording's first frame.
  std::uint64_t frameNow() const { return jack_frame_time(client_); }
  std::uint64_t firstFrame() const { return firstFrame_.load(std::memory_order_acquire); }
  // The playback latency the server reports for a port (its maximum).
  std::uint32_t playbackLatency(const char* port) const;
  // What was recorded so far (call after close(), or read a prefix while it records).
  std::vector<float> audio() const;
  std::vector<CapturedEvent> events() const;
  // The server's xruns since the recorder opened: a cycle some client missed.
  int xruns() const { return xruns_.load(std::memory_order_relaxed); }
  // The server's frame clock at each xrun's report (the first few).
  std::vector<std::uint64_t> xrunFrames() const;
  std::vector<CapturedPeriod> periods() const;
  void close();

 private:
  static int process(jack_nframes_t frames, void* self);
  jack_client_t* client_ = nullptr;
  jack_port_t* audioIn_ = nullptr;
  jack_port_t* midiIn_ = nullptr;
  std::uint32_t rate_ = 0;
  std::vector<float> audio_;
  std::vector<CapturedEvent> events_;
  std::vector<CapturedPeriod> periods_;
  std::atomic<std::size_t> audioCount_{0};
  std::atomic<std::size_t> eventCount_{0};
  std::atomic<std::size_t> periodCount_{0};
  std::atomic<std::uint64_t> firstFrame_{0};
  std::atomic<int> xruns_{0};
  static constexpr std::size_t kXrunsKept = 256;
  std::uint64_t xrunFrames_[kXrunsKept] = {};
};

// jackd2's own jack_transport, driven line by line through its standard input
// ("master", "tempo 133", "play", "locate 44100", "stop", "release").
// Started by the test, ended by its process id.
class TransportTool {
 public:
  TransportTool();
  ~TransportTool();
  bool started() const { return pid_ > 0; }
  void send(const std::string& line);
  // "quit", then waits; killed if it does not end within a second.
  void end();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};

// The drum machine's ports as the server lists them: name, type, connections.
struct ListedPort {
  std::string name;
  std::string type;
  std::vector<std::string> connections;
};
std::vector<ListedPort> listDrumMachinePorts();

// A note to send, at a frame of the server's frame clock (or any message of up
// to three bytes: a clock's one).
struct SentNote {
  std::uint64_t frame;
  std::uint8_t bytes[3];
  std::uint8_t size = 3;
};

// A JACK client with a MIDI output that sends notes at exact frames, as a
// keyboard's port would, to the drum machine's input.
class NoteSender {
 public:
  NoteSender();
  ~NoteSender();
  bool open(std::string* why);
  bool connect();
  std::uint64_t frameNow() const { return jack_frame_time(client_); }
  // From now on, these (in order, all in the future) go out at their frames.
  void send(const std::vector<SentNote>& notes);
  std::size_t sent() const { return next_.load(std::memory_order_acquire); }
  // Notes whose frame had passed when their cycle came (none, for a fair measurement).
  int late() const { return late_.load(std::memory_order_relaxed); }
  void close();

 private:
  static int process(jack_nframes_t frames, void* self);
  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  std::vector<SentNote> notes_;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> next_{0};
  std::atomic<int> late_{0};
};
