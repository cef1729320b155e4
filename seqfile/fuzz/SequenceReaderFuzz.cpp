// libFuzzer target: any bytes through the 28 reads of a Load, from memory and from a stream.
//
// Besides the sanitizers' checks, it stops on results other than 1 and 0, a
// load result that is not the AND of the 28, a flag other than 0 or 1, and any
// difference between reading the bytes from memory and from a stream (which
// refills its buffer and folds CR LF across the refills).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/EngineState.h"
#include "seqfile/SequenceFile.h"

namespace {

struct Fields {
  SequenceParams sequence;
  MasterParams master;
  DrumParams bassDrum;
  DrumParams snareDrum;
  DelayParams delay;
};

void startFields() {
  Sequence = {};
  writeDefaultPattern();
  Master = kMasterStartValues;
  BassDrum = {};
  setBassDrumStartValues();
  SnareDrum = {};
  Delay = {};
}

Fields fields() { return {Sequence, Master, BassDrum, SnareDrum, Delay}; }

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "sequence reader fuzz: %s\n", what);
  __builtin_trap();
}

int readAll(SequenceReader& reader, int (&results)[kSequenceItems]) {
  const int sound = readSequenceFile(reader, results);
  int all = 1;
  for (int result : results) {
    check(result == 0 || result == 1, "a read yielded neither 1 nor 0");
    all &= result;
  }
  check(sound == all, "the load is not the AND of its reads");
  return sound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  startFields();
  int fromMemory[kSequenceItems];
  SequenceReader memoryReader(data, size);
  const int memorySound = readAll(memoryReader, fromMemory);
  const Fields afterMemory = fields();
  for (int s = 0; s < kSteps; ++s)
    for (int t = 0; t < kTracks; ++t)
      check(Sequence.steps[s][t] == 0 || Sequence.steps[s][t] == 1, "a step flag is not 0 or 1");
  for (int t = 0; t < kTracks; ++t)
    check(Master.enable[t] == 0 || Master.enable[t] == 1, "an enable flag is not 0 or 1");

  if (size == 0) return 0;  // fmemopen wants at least one byte
  startFields();
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  check(stream != nullptr, "fmemopen failed");
  int fromStream[kSequenceItems];
  SequenceReader streamReader(stream);
  const int streamSound = readAll(streamReader, fromStream);
  std::fclose(stream);
  const Fields afterStream = fields();
  check(streamSound == memorySound && std::memcmp(fromStream, fromMemory, sizeof fromMemory) == 0 &&
            std::memcmp(&afterStream, &afterMemory, sizeof afterMemory) == 0,
        "a stream reads differently from memory");
  return 0;
}
