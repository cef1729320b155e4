// A place in a shared musical session on the local network: its tempo, its beat grid, the peers in
// it, and whether it plays.
//
// Every call comes from one thread (the main loop's). Times are microseconds
// on the session's own clock (nowMicros), which runs on the monotonic clock
// that every peer on this machine shares. Beats are counted on a grid whose
// bar lines every peer agrees on for the quantum given (four beats here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The session's beat grid as a straight line: beatAtMicros(t) = beat +
// (t - micros) x tempo / 60 000 000, which is how the session defines it until
// its tempo changes.
struct SessionTimeline {
  std::int64_t micros = 0;         // a moment on the session's clock
  double beat = 0.0;               // the session's beat at that moment, for the quantum asked
  double tempo = 120.0;            // beats per minute
  bool playing = false;            // the session's start and stop state
  std::int64_t playingMicros = 0;  // when it last started or stopped
};

class LinkSession {
 public:
  // Not yet joined; tempo is what this program offers when it joins a session
  // without peers.
  explicit LinkSession(double tempo);
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  // Joins the session (or leaves it): peers on the network are found and
  // followed from here on; on leaving, nothing more is sent or heard.
  void enable(bool on);
  bool enabled() const;
  // Start and stop are shared with the peers that share them too.
  void enableStartStopSync(bool on);
  // Other programs in the session (this one not counted).
  std::size_t peers() const;
  // Once a pass while joined: a socket of the session that has stopped reading
  // (a datagram of zero bytes ends the library's reading of it) is noticed
  // within a second of datagrams waiting in it, and the session is left and
  // joined again at once, its tempo, beat and start and stop as they stand.
  // True when it was.
  bool keepHearing();

  std::int64_t nowMicros() const;
  // The session's grid as it stands now, for bars of quantum beats.
  SessionTimeline timeline(double quantum) const;
  // The same for the audio thread (one thread, a real-time one): no lock, no
  // allocation, no system call. The only call that thread may make.
  SessionTimeline audioTimeline(double quantum) const;
  // Sends a new tempo to the session, taking effect at atMicros.
  void setTempo(double tempo, std::int64_t atMicros);
  // Starts or stops the session at atMicros, its grid as it stands.
  void setPlaying(bool playing, std::int64_t atMicros);
  // Starts it at atMicros with a bar's first beat (for quantum) there when
  // this program is alone; with peers the shared grid stays as it is.
  void startAtBar(std::int64_t atMicros, double quantum);

 private:
  struct Session;
  std::unique_ptr<Session> session_;
  std::int64_t nextLookMicros_ = 0;
};
