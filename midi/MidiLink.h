// Between the main loop's MIDI control and the render thread that decides the messages.
//
// The main loop publishes the map and the target armed for learning (a
// snapshot, fixed in size); the render thread decides each message with its
// own responder, at the message's sample, and reports what it did through a
// queue. Each report has a number; the main loop counts those it has taken
// (popped) and writes every move into its engine as it takes it, and
// publishes that count with its records (output/LiveRenderer). A records
// snapshot that has not seen a move yet would undo it: the render thread
// puts such moves back over it (recordsArrive), so that a knob never jumps
// back to where the window last saw it.
//
// Learning works the same way: a binding learned on the render thread holds
// there until a map snapshot that has seen its report arrives, and the
// arming it answered is not taken again.
#pragma once

#include <cstdint>

#include "common/SnapshotBox.h"
#include "common/SpscRing.h"
#include "midi/MidiResponder.h"

struct MidiSetup {
  MidiMap map;
  std::int32_t armed = -1;      // the target index armed for learning; -1: none
  std::uint32_t arming = 0;     // counts each arming, so that one is learned once
  std::uint64_t reportsSeen = 0;  // the reports the main loop had taken
};

class MidiLink {
 public:
  static constexpr std::uint32_t kReports = 4096;

  MidiLink() = default;
  MidiLink(const MidiLink&) = delete;
  MidiLink& operator=(const MidiLink&) = delete;

  // ---- The main loop's.
  void publish(const MidiSetup& setup) { setup_.put(setup); }
  // The next report, oldest first; each one taken is counted.
  bool pop(MidiAction* action);
  std::uint64_t taken() const { return taken_; }

  // ---- The render thread's: no allocation, lock or system call.

  // At a cycle's start, before any message: takes a newer map and arming,
  // and ends a learning that waited for an LSB.
  void cycleStarts();
  // A records snapshot is about to replace the engine's: the moves it has not
  // seen (their reports numbered above reportsSeen) are written into next.
  void recordsArrive(const ParamRecords& next, std::uint64_t reportsSeen);
  // The engine's records after the snapshot: a value changed by other means lets its controller go.
  void recordsTaken(const ParamRecords& records) { responder_.noticeValues(records); }
  // The engine's values as they start: every pickup from scratch.
  void startFrom(const ParamRecords& records) { responder_.resetPickups(records); }
  // Carries out a press of play, stop or play from the top at its sample, on
  // the render thread, before it is reported; false leaves it to the main
  // loop (the report is not done). *stamp goes with the report.
  using PressHand = bool (*)(void* user, MidiTarget::Kind kind, std::uint32_t* stamp);
  // One message at its sample; returns true when a value moved. With a hand,
  // the transport's presses go to it first.
  bool respond(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t sample,
               const ParamRecords& records, PressHand hand = nullptr, void* user = nullptr);

  // A message may do something: the map binds something, or learning is armed.
  bool listening() const { return responder_.listening(); }

  const MidiResponder& responder() const { return responder_; }

 private:
  void report(MidiAction* actions, int count, PressHand hand = nullptr, void* user = nullptr);

  SnapshotBox<MidiSetup> setup_;
  SpscRing<MidiAction, kReports> reports_;
  std::uint64_t taken_ = 0;  // the main loop's

  // The render thread's.
  MidiResponder responder_;
  std::uint64_t sent_ = 0;  // reports pushed
  std::uint32_t arming_ = 0;  // the arming last taken
  std::uint32_t learnedArming_ = 0;
  bool learned_ = false;
  std::uint16_t learnedTarget_ = 0;
  MidiBinding learnedBinding_;
  std::uint64_t learnedReport_ = 0;
  std::uint64_t moveReport_[kEngineValueCount] = {};  // the report of each value's last move
  float moveValue_[kEngineValueCount] = {};
};
