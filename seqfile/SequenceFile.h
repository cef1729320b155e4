// The 28 items of a .seq file in their order, shared by Load, Save and the render tool.
#pragma once

#include <string>

#include "seqfile/SequenceReader.h"
#include "seqfile/SequenceWriter.h"

// The 28 reads, in file order, into Sequence, Master, BassDrum, SnareDrum and
// Delay. Every read is made whatever the ones before it yielded; returns 1
// when all 28 yielded 1 (the file is sound), else 0. Main thread only.
int readSequenceFile(SequenceReader& reader);
// The same, also giving each read's own result, in file order (item 1 first).
constexpr int kSequenceItems = 28;
int readSequenceFile(SequenceReader& reader, int (&itemResults)[kSequenceItems]);
// The 28 writes, from the same fields in the same order.
void writeSequenceFile(SequenceWriter& writer);

struct LoadOutcome {
  bool opened;        // false: nothing was read and no field changed
  bool sound;         // all 28 reads yielded 1 and the file was read to its end without an error
  std::string error;  // why the file could not be opened or read, for the user
};
// Reads the file at `path` into the engine state as the Load command does.
LoadOutcome loadSequence(const std::string& path);

struct SaveOutcome {
  bool saved;
  std::string error;  // why the save failed, for the user; the old file is then untouched
};
// Writes the engine state to `path` without ever leaving it half-written: the
// file is written to a temporary file in the same folder, flushed to the disk
// and only then renamed over the target, whose permissions it takes over (a
// new file gets 0666 less the umask). A symbolic link is kept and the file it
// points to replaced. On any failure the temporary file is removed and the
// target stays as it was.
SaveOutcome saveSequence(const std::string& path);
