// A controller of our own on the JACK graph: sends the messages given on the command line to the
// drum machine's MIDI input, one a period apart, and ends once they have gone out.
// Usage: midi_test_sender B04A00 B04A7F ... (each three bytes in hexadecimal)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/audio/JackPeers.h"

int main(int argc, char** argv) {
  std::vector<SentNote> messages;
  for (int i = 1; i < argc; ++i) {
    const std::string hex = argv[i];
    if (hex.size() != 6) {
      std::fprintf(stderr, "midi_test_sender: %s is not three bytes in hexadecimal\n", argv[i]);
      return 2;
    }
    SentNote m{};
    for (int b = 0; b < 3; ++b)
      m.bytes[b] = std::uint8_t(std::strtoul(hex.substr(std::size_t(b) * 2, 2).c_str(), nullptr, 16));
    messages.push_back(m);
  }
  NoteSender sender;
  std::string why;
  if (!sender.open(&why) || !sender.connect()) {
    std::fprintf(stderr, "midi_test_sender: %s\n", why.empty() ? "no drum machine input" : why.c_str());
    return 1;
  }
  // Far enough ahead that the connection is made by then; a period (1024 frames) apart.
  const std::uint64_t start = sender.frameNow() + 4096;
  for (std::size_t i = 0; i < messages.size(); ++i) messages[i].frame = start + i * 1024;
  sender.send(messages);
  for (int i = 0; i < 200 && sender.sent() < messages.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool all = sender.sent() == messages.size();
  sender.close();
  if (!all) std::fprintf(stderr, "midi_test_sender: not every message went out\n");
  return all ? 0 : 1;
}
