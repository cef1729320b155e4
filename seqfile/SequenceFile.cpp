// The 28 items of a .seq file in their order, shared by Load, Save and the render tool.
#include "seqfile/SequenceFile.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/SafeReplace.h"
#include "engine/EngineState.h"

namespace {

// The layout, defined once: the reader and the writer walk the same items with
// the same names, counts, fields and strides. `Io` turns each item into a read
// (returning 1 or 0) or a write (returning 1).
// `engine` is const for the writes.
template <typename Io, typename EngineRef>
int transferItems(Io& io, EngineRef& engine) {
  auto& Sequence = engine.sequence;
  auto& Master = engine.master;
  auto& BassDrum = engine.bassDrum;
  auto& SnareDrum = engine.snareDrum;
  auto& Delay = engine.delay;
  int sound = io.section("Sequence");
  // steps is held step-major, so a track's row takes every fourth int.
  // The key in a buffer of this call's own: a plug-in saves one instance's
  // text while another thread reads another's.
  for (unsigned track = 0; track < unsigned(kTracks); ++track) {
    char key[16];
    std::snprintf(key, sizeof key, "sequence%u", track);
    sound &= io.bits(key, kSteps, &Sequence.steps[0][0] + track, kTracks);
  }
  sound &= io.floats("blend", kSteps, Sequence.blend, 1);

  sound &= io.section("Master");
  sound &= io.bits("enable", kTracks, Master.enable, 1);
  sound &= io.single("volume", &Master.volume);
  sound &= io.single("bpm", &Master.bpm);
  sound &= io.floats("gain", kTracks, Master.gain, 1);

  for (auto* drum : {&BassDrum, &SnareDrum}) {
    sound &= io.section(drum == &BassDrum ? "BassDrum" : "SnareDrum");
    sound &= io.single("ampDecay", &drum->ampDecay);
    sound &= io.single("oscBlend", &drum->oscBlend);
    sound &= io.single("freqDecay", &drum->freqDecay);
    sound &= io.floats("pitch", 2, drum->pitch, 1);
    sound &= io.floats("cutoff", 2, drum->cutoff, 1);
    sound &= io.single("resonance", &drum->resonance);
  }

  sound &= io.section("Delay");
  sound &= io.single("delay", &Delay.delay);
  sound &= io.single("feedback", &Delay.feedback);
  return sound;
}

struct ReadItems {
  SequenceReader& reader;
  int* results = nullptr;  // optional: one entry per item
  int item = 0;
  int record(int result) {
    if (results != nullptr && item < kSequenceItems) results[item] = result;
    ++item;
    return result;
  }
  int section(const char* name) { return record(reader.readSection(name)); }
  int bits(const char* key, std::uint32_t count, int* values, std::uint32_t stride) {
    return record(reader.readBits(key, count, values, stride));
  }
  int floats(const char* key, std::uint32_t count, float* values, std::uint32_t stride) {
    return record(reader.readFloats(key, count, values, stride));
  }
  int single(const char* key, float* value) { return record(reader.readFloat(key, value)); }
};

struct WriteItems {
  SequenceWriter& writer;
  int section(const char* name) {
    writer.writeSection(name);
    return 1;
  }
  int bits(const char* key, std::uint32_t count, const int* values, std::uint32_t stride) {
    writer.writeBits(key, count, values, stride);
    return 1;
  }
  int floats(const char* key, std::uint32_t count, const float* values, std::uint32_t stride) {
    writer.writeFloats(key, count, values, stride);
    return 1;
  }
  int single(const char* key, const float* value) {
    writer.writeFloat(key, *value);
    return 1;
  }
};

}  // namespace

int readSequenceFile(SequenceReader& reader, Engine& engine) {
  ReadItems io{reader};
  return transferItems(io, engine);
}

int readSequenceFile(SequenceReader& reader, Engine& engine, int (&itemResults)[kSequenceItems]) {
  ReadItems io{reader, itemResults};
  const int sound = transferItems(io, engine);
  assert(io.item == kSequenceItems && "the layout has 28 items");
  return sound;
}

void writeSequenceFile(SequenceWriter& writer, const Engine& engine) {
  WriteItems io{writer};
  transferItems(io, engine);
}

LoadOutcome readSequence(SequenceReader& reader, Engine& engine) {
  if (!reader.isOpen()) return {false, false, std::strerror(reader.openError())};
  const bool sound = readSequenceFile(reader, engine) == 1;
  // A read error looks like the end of the file to the reads: the values
  // before it are kept, and the load is not sound.
  if (const int readError = reader.readError(); readError != 0)
    return {true, false, std::strerror(readError)};
  if (const int stopped = reader.stoppedEarly(); stopped != 0) return {true, false, {}, stopped};
  return {true, sound, {}};
}

LoadOutcome loadSequence(const std::string& path, Engine& engine) {
  SequenceReader reader(path);
  return readSequence(reader, engine);
}

std::string sequenceFileText(const Engine& engine) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&bytes, &size);
  if (stream == nullptr) return {};
  SequenceWriter writer(stream);
  writeSequenceFile(writer, engine);
  const bool written = writer.close();
  std::fclose(stream);
  std::string text = written ? std::string(bytes, size) : std::string();
  std::free(bytes);
  return text;
}

bool readSequenceText(Engine& engine, const char* text, std::size_t size) {
  SequenceReader reader(text, size);
  return readSequence(reader, engine).sound;
}

SaveOutcome saveSequence(const std::string& path, const Engine& engine) {
  const std::string text = sequenceFileText(engine);
  if (text.empty()) return {false, std::strerror(ENOMEM)};
  bool oldFileAtRisk = false;
  if (const int error = replaceFile(path, text.data(), text.size(), &oldFileAtRisk); error != 0)
    return {false, std::strerror(error), !oldFileAtRisk};
  return {true, {}};
}
