// The 28 items of a .seq file in their order, as the value table places the values; shared by
// Load, Save and the render tool.
#include "seqfile/SequenceFile.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/SafeReplace.h"
#include "engine/EngineState.h"

namespace {

// ---- The layout, read off the value table at compile time: the sections in
// their order, under each the rows in the order of their numbers, in each row
// its values by their index. The reader and the writer walk the same rows.

struct Row {
  ValueSection section;
  const char* key;
  bool bits;                     // ints as "0" and "1"; else floats
  std::uint32_t count;           // values in the row
  std::uint16_t values[kSteps];  // each position's value, as an index into kEngineValues
};

// The values of row `row` of `section`, put into out by their index; false when the row is empty.
constexpr bool collectRow(ValueSection section, int row, Row* out) {
  Row r{section, nullptr, false, 0, {}};
  std::uint64_t seen = 0;  // the indices taken
  for (std::size_t i = 0; i < kEngineValues.size(); ++i) {
    const EngineValue& v = kEngineValues[i];
    if (v.section != section || v.place.row != row) continue;
    if (r.count == 0) {
      r.key = v.place.key;
      r.bits = isIntKind(v.kind);
    }
    // A row is one key over values of one kind, each index once, none left out.
    if (std::string_view(r.key) != v.place.key || r.bits != isIntKind(v.kind))
      throw "a row of mixed keys or kinds";
    if (v.place.index >= kSteps || (seen >> v.place.index & 1u) != 0)
      throw "a row position outside the row or taken twice";
    seen |= std::uint64_t(1) << v.place.index;
    r.values[v.place.index] = std::uint16_t(i);
    ++r.count;
  }
  if (seen != (std::uint64_t(1) << r.count) - 1) throw "a row with a gap in its positions";
  *out = r;
  return r.count != 0;
}

constexpr int countRows() {
  int rows = 0;
  std::size_t values = 0;
  for (int s = 0; s < kValueSections; ++s) {
    Row r{};
    for (int row = 0; collectRow(ValueSection(s), row, &r); ++row) {
      ++rows;
      values += r.count;
    }
  }
  if (values != kEngineValues.size()) throw "a value whose row number follows a gap";
  return rows;
}

constexpr int kRows = countRows();
static_assert(kRows + kValueSections == kSequenceItems, "the layout has 28 items");

constexpr std::array<Row, kRows> makeRows() {
  std::array<Row, kRows> rows{};
  int n = 0;
  for (int s = 0; s < kValueSections; ++s) {
    Row r{};
    for (int row = 0; collectRow(ValueSection(s), row, &r); ++row) rows[n++] = r;
  }
  return rows;
}

constexpr std::array<Row, kRows> kRowsInOrder = makeRows();

// The row's values as the engine holds them, and back: a read stores only what
// it parses, so what it does not keeps the field's own value.
struct RowValues {
  int bits[kSteps];
  float floats[kSteps];

  void take(const Row& row, const ParamRecords& records) {
    for (std::uint32_t i = 0; i < row.count; ++i) {
      const EngineValue& v = kEngineValues[row.values[i]];
      if (row.bits) bits[i] = *intField(v, records);
      else floats[i] = *floatField(v, records);
    }
  }
  void put(const Row& row, const ParamRecords& records) const {
    for (std::uint32_t i = 0; i < row.count; ++i) {
      const EngineValue& v = kEngineValues[row.values[i]];
      if (row.bits) *intField(v, records) = bits[i];
      else *floatField(v, records) = floats[i];
    }
  }
};

// One call per item: `Io` turns each into a read (returning 1 or 0) or a write (returning 1).
template <typename Io>
int transferItems(Io& io, const ParamRecords& records) {
  int sound = 1;
  int section = -1;
  for (const Row& row : kRowsInOrder) {
    if (int(row.section) != section) {
      section = int(row.section);
      sound &= io.section(sectionWords(row.section).fileName);
    }
    sound &= io.row(row, records);
  }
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
  int row(const Row& row, const ParamRecords& records) {
    RowValues values;
    values.take(row, records);
    int result;
    if (row.bits) result = reader.readBits(row.key, row.count, values.bits, 1);
    else if (row.count == 1) result = reader.readFloat(row.key, values.floats);
    else result = reader.readFloats(row.key, row.count, values.floats, 1);
    values.put(row, records);
    return record(result);
  }
};

struct WriteItems {
  SequenceWriter& writer;
  int section(const char* name) {
    writer.writeSection(name);
    return 1;
  }
  int row(const Row& row, const ParamRecords& records) {
    RowValues values;
    values.take(row, records);
    if (row.bits) writer.writeBits(row.key, row.count, values.bits, 1);
    else if (row.count == 1) writer.writeFloat(row.key, values.floats[0]);
    else writer.writeFloats(row.key, row.count, values.floats, 1);
    return 1;
  }
};

}  // namespace

int readSequenceFile(SequenceReader& reader, Engine& engine) {
  ReadItems io{reader};
  return transferItems(io, paramRecords(engine));
}

int readSequenceFile(SequenceReader& reader, Engine& engine, int (&itemResults)[kSequenceItems]) {
  ReadItems io{reader, itemResults};
  const int sound = transferItems(io, paramRecords(engine));
  assert(io.item == kSequenceItems && "the layout has 28 items");
  return sound;
}

void writeSequenceFile(SequenceWriter& writer, const Engine& engine) {
  WriteItems io{writer};
  transferItems(io, paramRecords(engine));
}

LoadOutcome readSequence(SequenceReader& reader, Engine& engine) {
  if (!reader.isOpen()) return {false, false, std::strerror(reader.openError())};
  const bool sound = readSequenceFile(reader, engine) == 1;
  // A read error looks like the end of the file to the reads: the values
  // before it are kept, and the load is not sound.
  if (const int readError = reader.readError(); readError != 0)
    return {true, false, std::strerror(readError)};
  // A read error has been ruled out by now. The reason goes into stoppedEarly and the error text
  // stays empty.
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
  // open_memstream settles bytes and size only at a flush or close, so the string is built after
  // fclose. The buffer then belongs to the caller and is released with free.
  std::fclose(stream);
  std::string text = written ? std::string(bytes, size) : std::string();
  std::free(bytes);
  return text;
}

bool readSequenceText(Engine& engine, const char* text, std::size_t size) {
  SequenceReader reader(text, size);
  // False does not mean that the engine is unchanged: the values that could be read are already in
  // its fields.
  return readSequence(reader, engine).sound;
}

std::string notNumbersSentence(const std::string& path, const std::string& names) {
  const bool several = names.find(" and ") != std::string::npos;
  return "in \"" + path + "\", " + names + (several ? " are not numbers" : " is not a number") +
         ": loaded as the file gives " + (several ? "them" : "it") + ", " +
         (several ? "they" : "it") + " may sound as full-scale noise or a constant level";
}

std::string valuesNotFinite(const Engine& engine) {
  std::vector<std::string> names;
  if (!std::isfinite(engine.master.volume)) names.push_back("volume");
  for (int t = 0; t < kTracks; ++t)
    if (!std::isfinite(engine.master.gain[t])) names.push_back("gain " + std::to_string(t + 1));
  if (!std::isfinite(engine.delay.feedback)) names.push_back("feedback");
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

SaveOutcome saveSequence(const std::string& path, const Engine& engine) {
  const std::string text = sequenceFileText(engine);
  // Empty text stands for a stream that could not be made or a writer that failed. The save ends
  // before path is touched, so oldFileKept keeps its default of true.
  if (text.empty()) return {false, std::strerror(ENOMEM)};
  bool oldFileAtRisk = false;
  // The whole text exists before the file is replaced. The risk flag is turned round into
  // oldFileKept, from which tellSaveFailed picks its wording.
  if (const int error = replaceFile(path, text.data(), text.size(), &oldFileAtRisk); error != 0)
    return {false, std::strerror(error), !oldFileAtRisk};
  return {true, {}};
}
