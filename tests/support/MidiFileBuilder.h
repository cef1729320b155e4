// Standard MIDI files built in memory, for tests that play them back.
#pragma once

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes* b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(std::uint8_t(v >> s));
}
// Splits the value into 7-bit groups, lowest first, then writes them highest first with the top
// bit set on all but the last: 200 becomes 0x81 0x48.
inline void putQuantity(Bytes* b, std::uint32_t v) {
  std::uint8_t groups[5];
  int n = 0;
  // Runs at least once, so a delta of 0 still gives one byte.
  do {
    groups[n++] = std::uint8_t(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) b->push_back(groups[--n] | 0x80);
  b->push_back(groups[0]);
}

// A track's events: delta ticks, then the event's bytes as they stand.
struct Event {
  std::uint32_t delta;
  Bytes bytes;
};
inline Bytes track(const std::vector<Event>& events) {
  Bytes body;
  for (const Event& e : events) {
    putQuantity(&body, e.delta);
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
  }
  // End of track at delta 0, added here so callers leave it out; the chunk length counts it.
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  Bytes chunk = {'M', 'T', 'r', 'k'};
  put32(&chunk, std::uint32_t(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}
inline Bytes smf(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& tracks) {
  // The track count gets one byte under a fixed zero, so at most 255 tracks fit.
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, std::uint8_t(format), 0,
                std::uint8_t(tracks.size()), std::uint8_t(division >> 8), std::uint8_t(division)};
  for (const Bytes& t : tracks) file.insert(file.end(), t.begin(), t.end());
  return file;
}
// Keeps the low 24 bits: 500000 (120 bpm) ends in 07 A1 20.
inline Bytes tempo(std::uint32_t micros) {
  return {0xFF, 0x51, 0x03, std::uint8_t(micros >> 16), std::uint8_t(micros >> 8),
          std::uint8_t(micros)};
}
