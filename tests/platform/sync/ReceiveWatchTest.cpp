// The watch for a socket of the process that has stopped reading, on real UDP sockets on loopback.
#include "platform/sync/ReceiveWatch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A UDP socket on an ephemeral loopback port, closed with the object.
class Udp {
 public:
  Udp() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t size = sizeof address_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &size);
  }
  ~Udp() { close(fd_); }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
  // A datagram of `bytes` bytes from another socket.
  void receive(std::size_t bytes) const {
    static const int from = socket(AF_INET, SOCK_DGRAM, 0);
    const char data[8] = {};
    ASSERT_EQ(sendto(from, data, bytes, 0, reinterpret_cast<const sockaddr*>(&address_),
                     sizeof address_),
              ssize_t(bytes));
  }
  // Reads every datagram waiting.
  void drain() const {
    char data[8];
    while (recv(fd_, data, sizeof data, MSG_DONTWAIT) >= 0) {
    }
  }

 private:
  int fd_;
  sockaddr_in address_{};
};

// Looks `count` times, doing `between` before each: which looks found a stall.
template <typename Between>
std::vector<bool> looks(ReceiveWatch& watch, int count, Between between) {
  std::vector<bool> found;
  for (int i = 0; i < count; ++i) {
    between();
    found.push_back(watch.stalled());
  }
  return found;
}
}  // namespace

TEST(ReceiveWatch, ASocketThatKeepsDatagramsUnreadIsStalledAtTheThirdLookAndOneThatReadsNever) {
  const Udp before;  // open before the watch: not watched, however much waits in it
  before.receive(4);
  ReceiveWatch watch;
  const Udp reading, deaf, quiet;
  // A datagram of zero bytes waits as any other does.
  deaf.receive(0);
  const std::vector<bool> found = looks(watch, 4, [&] {
    reading.receive(4);
    reading.drain();
    before.receive(4);
  });
  EXPECT_EQ(found, (std::vector<bool>{false, false, true, true}));

  // Once read, it is not stalled any more, and waiting starts counting again.
  deaf.drain();
  EXPECT_FALSE(watch.stalled());
  deaf.receive(4);
  EXPECT_EQ(looks(watch, 3, [] {}), (std::vector<bool>{false, false, true}));
}

TEST(ReceiveWatch, AStalledSocketStillOpenAfterTheSessionsRenewalIsNotTheSessionsAndIsLeftAlone) {
  ReceiveWatch watch;
  const Udp others;
  others.receive(4);
  {
    const Udp session;
    session.receive(4);
    EXPECT_EQ(looks(watch, 3, [] {}), (std::vector<bool>{false, false, true}));
    watch.renewed();
  }  // the session's socket closes with the renewal; the other one stays
  EXPECT_EQ(looks(watch, 4, [] {}), (std::vector<bool>{false, false, false, false}));
  // The renewed session's own sockets are watched as before.
  const Udp renewed;
  renewed.receive(4);
  EXPECT_EQ(looks(watch, 3, [] {}), (std::vector<bool>{false, false, true}));
}
