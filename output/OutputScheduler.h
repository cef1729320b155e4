// The output ring's scheduler: plays the ring on a looping device and renders behind its position.
//
// All five operations run on the main loop's thread. The device reads
// outputRing on its own thread; the scheduler writes only slots whose block the
// device has reported played, and pauseOutput(1), which silences the ring.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/LiveSource.h"

// Number of the next block to stream to the oscilloscope; equals renderedBlocks
// after every pass. Both count blocks modulo kBlockCounterWrap (below).
extern std::uint32_t scopedBlocks;

// The block counters run modulo this multiple of five (2^32 - 1), not 2^32, so
// that counter mod 5 stays the ring slot of the block it counts when it wraps,
// after 6.8 years of playing.
constexpr std::uint32_t kBlockCounterWrap = 0xFFFFFFFFu;
static_assert(kBlockCounterWrap % 5 == 0, "the counters must wrap on a whole turn of the ring");

// Opens the audio device and starts the looping playback of the ring; touches
// neither the ring nor the counters. When no audio output can be opened, the
// ring plays on a silent device in real time, and one sentence saying so and
// why goes to stderr; so it does when the output is lost while playing, and
// one more when an output opens again (the device retries every second).
void openOutput();
// One pass: reads the device's position once, streams every block that has
// finished playing to the oscilloscope, then renders a new block into each of
// their slots, and lights the label of the step being heard at that position
// (the running light; the panel repaints only when the step changes). Does
// nothing when the device cannot tell its position.
void pumpOutput();
// Non-zero: zeroes the whole ring (the device plays on); the running light holds
// still until sound is heard again. Zero: brings both counters up to the block
// playing, skipping the missed blocks.
void pauseOutput(int pause);
// Keeps the output silent for as long as it lives: pauseOutput(1) when made,
// pauseOutput(0) when it goes out of scope, whichever way the scope is left.
class OutputPause {
 public:
  OutputPause() { pauseOutput(1); }
  ~OutputPause() { pauseOutput(0); }
  OutputPause(const OutputPause&) = delete;
  OutputPause& operator=(const OutputPause&) = delete;
};
// The step clock has just been put at the pattern's top (play from the top):
// the next block rendered carries a new top for a device that sends Start.
// order: the live path's render thread is told to go to the top too (false:
// it went there itself).
void markPatternTop(bool order = true);
// The live path's render thread carried out a transport command after
// `stamp` of the main loop's orders: when more were queued since, they were
// ordered on an older view, and the sound is ordered to play or stop again.
void putLiveInLine(std::uint32_t stamp, bool playing);
// From now on the device calls wake on its own thread each time a block has
// finished playing, so that the main loop can wait for that instead of polling.
void setOutputWake(void (*wake)());
// How long the main loop may wait for panel events before its next pass: up to
// the device's wake at the next block's end, within a bound; while no output
// plays (nothing wakes), until the next block's end by the played count.
int outputWaitMilliseconds();
// Stops playback and closes the device.
void closeOutput();

// Told when the sound is heard, for what keeps the step clock in time with a
// clock outside (a shared tempo session). Both calls come from the pass, on
// the main loop's thread; neither may hold it up.
class OutputTimeline {
 public:
  virtual ~OutputTimeline() = default;
  // Each read of the device's position: the samples it has played, and the
  // microseconds from the read to the last of them being heard, as the
  // device knows it.
  virtual void positionRead(std::uint64_t playedSamples, double latencyMicros) = 0;
  // Before each block is rendered: the stream sample (counted as the played
  // samples are) at which its first sample will be played.
  virtual void blockStarts(std::uint64_t streamSample) = 0;
};
// From now on the scheduler tells timeline; null: tells nothing, as at start.
void setOutputTimeline(OutputTimeline* timeline);
// On the live path (under JACK), the steering is asked on the render thread at
// every cycle's start instead; null: none, as at start.
class LiveSteering;
void setLiveSteering(LiveSteering* steering);
// On the live path, the source that leads the step clock at every cycle (the
// step follower puts each step on its line); null: the program's own clock,
// as at start. Kept for a client opened again after a lost server.
class TimelineSource;
void setLiveTimeline(TimelineSource* source);
// The tempo the leading source last reported, in beats a minute; 0: none yet.
double followedTempo();
// Whether the leading source last said its song rolls.
bool followedRolling();
// The JACK transport started or stopped (nothing without the live path).
void rollLiveTransport(bool roll);
void locateLiveTransport(std::uint64_t frame);
// While on, the live client offers itself as the JACK transport's timebase
// master whenever there is none (checked again at each call); off gives the
// role up. True while it is the master.
bool leadLiveTransport(bool lead);
// The ring path even where a JACK server answers, from the next openOutput():
// for measuring one path beside the other. Off at start.
void preferRingOutput(bool ring);
// True while the engine renders in the audio server's cycle (under JACK)
// rather than ahead through the ring: what is played is heard within a period.
bool outputIsLive();
// The MIDI input's messages since the last call, oldest first, each at the
// stream sample it struck (the live path's input; nothing without it). The
// last 4 096 are kept between calls.
bool takeMidiInput(MidiInEvent* event);

// Why there is no sound (the audio system's reason), or empty while sound
// plays; follows the device's changes at each pass.
const std::string& outputProblem();
