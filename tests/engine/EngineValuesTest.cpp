// The value table against the records it describes: every field is one value,
// and the start values are where the drum machine starts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/EngineState.h"
#include "tests/support/EngineReset.h"

namespace {

const void* fieldAddress(const EngineValue& v, const ParamRecords& records) {
  if (isIntKind(v.kind)) return intField(v, records);
  return floatField(v, records);
}

// The record a section's values live in, as bytes.
struct RecordBytes {
  const unsigned char* begin;
  std::size_t size;
};
RecordBytes recordOf(ValueSection section, const Engine& e) {
  const auto bytes = [](const auto& record) {
    return RecordBytes{reinterpret_cast<const unsigned char*>(&record), sizeof record};
  };
  switch (section) {
    case ValueSection::Sequence: return bytes(e.sequence);
    case ValueSection::Master: return bytes(e.master);
    case ValueSection::BassDrum: return bytes(e.bassDrum);
    case ValueSection::SnareDrum: return bytes(e.snareDrum);
    case ValueSection::Delay: return bytes(e.delay);
  }
  return {nullptr, 0};
}

}  // namespace

// Each four bytes of the five records belong to exactly one value, of the
// record's own section, an int exactly where the value is a step or a toggle:
// no field goes unsaved or unbound, and no two values share one.
TEST(EngineValues, EveryFieldOfTheRecordsIsOneValue) {
  auto engine = std::make_unique<Engine>();
  const ParamRecords records = paramRecords(*engine);
  std::map<const void*, std::string> owners;
  std::size_t recordBytes = 0;
  for (int s = 0; s < kValueSections; ++s) recordBytes += recordOf(ValueSection(s), *engine).size;
  for (const EngineValue& v : kEngineValues) {
    EXPECT_EQ(v.field.intAt != nullptr, isIntKind(v.kind)) << v.name;
    EXPECT_EQ(v.field.floatAt != nullptr, !isIntKind(v.kind)) << v.name;
    const void* field = fieldAddress(v, records);
    const RecordBytes record = recordOf(v.section, *engine);
    const auto* at = static_cast<const unsigned char*>(field);
    EXPECT_TRUE(at >= record.begin && at + 4 <= record.begin + record.size)
        << v.name << " lies outside its section's record";
    const auto [it, fresh] = owners.emplace(field, v.name);
    EXPECT_TRUE(fresh) << v.name << " and " << it->second << " are one field";
  }
  EXPECT_EQ(owners.size() * 4, recordBytes) << "a field that no value describes";
}

// What the plug-in declares as its ports' defaults is where the drum machine
// starts: the master's values from construction, the pattern and the bass
// drum's once start-up has written them, zeros elsewhere.
TEST(EngineValues, StartValuesAreTheStartedEngines) {
  auto constructed = std::make_unique<Engine>();
  const std::unique_ptr<Engine> started = startupEngine();
  for (const EngineValue& v : kEngineValues) {
    const auto valueIn = [&v](Engine& e) {
      const ParamRecords records = paramRecords(e);
      return isIntKind(v.kind) ? float(*intField(v, records)) : *floatField(v, records);
    };
    EXPECT_EQ(valueIn(*started), v.start) << v.name;
    const bool fromConstruction = v.section == ValueSection::Master;
    EXPECT_EQ(valueIn(*constructed), fromConstruction ? v.start : 0.0f) << v.name;
    EXPECT_GE(v.start, v.minimum) << v.name;
    EXPECT_LE(v.start, v.maximum) << v.name;
  }
  for (int s = 0; s < kSteps; ++s)
    EXPECT_EQ(started->sequence.steps[s][0], s % 4 == 0 || s == 31 ? 1 : 0) << "step " << s;
  EXPECT_EQ(started->master.bpm, 125.0f);
  EXPECT_EQ(started->bassDrum.ampDecay, 0.03125f);
  EXPECT_EQ(started->bassDrum.cutoff[1], 1.0f);
}
