// libFuzzer target: any bytes as a MIDI map's text, and the same bytes as a controller's messages.
//
// Besides the sanitizers' checks, it stops when a map read whole does not
// write back to a text that reads to the same map and writes the same text
// again, when a refusal names no line, and when a message moves a value out
// of its range or to something other than a number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/EngineState.h"
#include "midi/MidiMap.h"
#include "midi/MidiResponder.h"

namespace {
void stop(const char* why) {
  std::fprintf(stderr, "MIDI map fuzz: %s\n", why);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  MidiMap map;
  std::string error;
  if (parseMidiMap(text, &map, &error)) {
    const std::string written = midiMapText(map);
    MidiMap again;
    if (!parseMidiMap(written, &again, &error) || !(again == map)) stop("a map does not read back");
    if (midiMapText(again) != written) stop("a map writes two texts");
  } else if (error.rfind("line ", 0) != 0) {
    stop("a refusal names no line");
  }
  // The bytes as messages, three at a time, by a map that binds one of each
  // kind on channel 1, every target of the table in turn.
  static Engine engine;
  MidiMap bound;
  for (std::size_t i = 0; i < kMidiTargetCount; ++i) {
    const MidiTarget t = midiTargetAt(i);
    const MidiBinding::Kind kind = takesNotes(t) ? MidiBinding::Kind::Note
                                                 : MidiBinding::Kind((i % 3) + 1);
    bound.bind(t, {kind, std::uint8_t(i % 2), std::uint16_t(kind == MidiBinding::Kind::Control14
                                                               ? i % 32
                                                               : i % 120)});
  }
  MidiResponder responder;
  responder.setMap(bound);
  responder.resetPickups(paramRecords(engine));
  if (size > 0) responder.arm(int(data[0] % 200) - 8);
  MidiAction out[MidiResponder::kMaxActions];
  for (std::size_t at = 1; at + 3 <= size; at += 3) {
    responder.respond(data + at, 3, at, paramRecords(engine), out);
    if (at % 60 == 1) responder.endOfMessages(out);
  }
  for (const EngineValue& v : kEngineValues) {
    if (v.field.isInt) {
      const int x = *intField(v, paramRecords(engine));
      if (x != 0 && x != 1) stop("a step or toggle is neither on nor off");
      continue;
    }
    const float x = *floatField(v, paramRecords(engine));
    if (!std::isfinite(x) || x < v.minimum || x > v.maximum) stop("a value left its range");
  }
  return 0;
}
