// Helpers for the sequence-file tests: engine snapshots, in-memory reads and writes, scratch
// folders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "seqfile/SequenceFile.h"
#include "tests/common/ScratchFolder.h"

// The five records a file holds, compared bit for bit (none has padding).
struct FileFields {
  SequenceParams sequence;
  MasterParams master;
  DrumParams bassDrum;
  DrumParams snareDrum;
  DelayParams delay;
  bool operator==(const FileFields& other) const {
    // Comparing bytes makes a NaN equal to an identical NaN and tells 0.0 from -0.0, neither of
    // which == on floats would do.
    return std::memcmp(this, &other, sizeof *this) == 0;
  }
};
inline FileFields fileFields() { return {Sequence, Master, BassDrum, SnareDrum, Delay}; }

inline std::string writtenFile() {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&bytes, &size);
  SequenceWriter writer(stream);
  writeSequenceFile(writer);
  EXPECT_TRUE(writer.close());
  // open_memstream() brings bytes and size up to date on a flush or close, so the stream is closed
  // before the text is copied. The buffer outlives the stream and must be freed here.
  std::fclose(stream);
  std::string text(bytes, size);
  std::free(bytes);
  return text;
}

struct ReadOutcome {
  int sound;
  std::vector<int> failedItems;  // numbers of the items that yielded 0, item 1 first
};
inline ReadOutcome readText(const std::string& text) {
  SequenceReader reader(text.data(), text.size());
  int results[kSequenceItems];
  ReadOutcome outcome{readSequenceFile(reader, results), {}};
  for (int i = 0; i < kSequenceItems; ++i)
    if (results[i] != 1) outcome.failedItems.push_back(i + 1);
  return outcome;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string fileText(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

inline void writeText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from this helper alone, so the calling test runs on without the file.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}
