// Notices a socket of this process that has stopped reading what it is sent.
//
// The session library reads each of its UDP sockets by asking for one datagram
// at a time and asking again from the handler of each datagram read; a
// datagram of zero bytes completes the read without that handler running, so
// the socket is never read again: its datagrams pile up unread in the kernel
// while the session goes deaf. Such a backlog is what this watch looks for, in
// the kernel's own table of the process's IPv4 UDP sockets (Linux's /proc), so
// that the library itself is left as it is.
//
// One thread only (the main loop's); each look reads two /proc listings.
#pragma once

#include <cstdint>
#include <map>
#include <set>

class ReceiveWatch {
 public:
  // A socket whose datagrams have waited unread at this many looks in a row
  // has stopped reading: a socket that reads drains within microseconds of a
  // datagram's arrival, so three looks a quarter of a second apart never all
  // find it waiting.
  static constexpr int kStalledLooks = 3;

  // The sockets the process holds now are someone else's, never watched.
  ReceiveWatch();
  // One look at the process's IPv4 UDP sockets: true when one of those watched
  // has had datagrams waiting at kStalledLooks looks in a row.
  bool stalled();
  // The session's sockets have all been closed and opened anew: a socket found
  // stalled that is still open at the next look is not the session's, and is
  // no longer watched.
  void renewed();

 private:
  // Inode of each IPv4 UDP socket of this process, with the bytes waiting in it.
  static std::map<std::uint64_t, std::uint64_t> backlogs();

  std::set<std::uint64_t> ignored_;
  std::set<std::uint64_t> suspects_;  // stalled before a renewal
  std::map<std::uint64_t, int> waiting_;  // looks in a row with datagrams waiting
};
