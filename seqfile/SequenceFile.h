// The 28 items of a .seq file in their order, shared by Load, Save and the render tool.
#pragma once

#include <cstddef>
#include <string>

#include "engine/EngineState.h"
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
// The same reads and writes on the records of any engine.
int readSequenceFile(SequenceReader& reader, Engine& engine);
void writeSequenceFile(SequenceWriter& writer, const Engine& engine);
int readSequenceFile(SequenceReader& reader, Engine& engine, int (&itemResults)[kSequenceItems]);

struct LoadOutcome {
  bool opened;        // false: nothing was read and no field changed
  bool sound;         // all 28 reads yielded 1 and the file was read to its end without an error
  std::string error;  // why the file could not be opened or read, for the user
  // EFBIG or ETIMEDOUT when the reader stopped at its bounds (SequenceReader.h):
  // the load is then not sound, as for any corrupt file, with what was read applied.
  int stoppedEarly = 0;
};
// Makes the 28 reads from a reader as the Load command does, and leaves it open.
LoadOutcome readSequence(SequenceReader& reader);
LoadOutcome readSequence(SequenceReader& reader, Engine& engine);
// The same from the file at `path`, closed at the end.
LoadOutcome loadSequence(const std::string& path);
LoadOutcome loadSequence(const std::string& path, Engine& engine);

// The values that a file may give as "nan" or "inf" and that then play as no
// number would: the volume, the four gains and the delay's feedback (as
// full-scale noise or a constant level). Their names when not finite, in file
// order, as "volume, gain 2 and feedback" (gains counted from 1, as they stand
// in the file's gain row); empty when all are finite.
std::string valuesNotFinite(const Engine& engine);
// What to tell the user of such values in the file at `path`, from "in" on:
// 'in "song.seq", volume is not a number: loaded as the file gives it, ...'.
std::string notNumbersSentence(const std::string& path, const std::string& names);

// The bytes that the 28 writes make of the engine state (about 1 KB).
std::string sequenceFileText();
std::string sequenceFileText(const Engine& engine);
// The 28 reads from text in memory into an engine's records; true when the text is sound.
bool readSequenceText(Engine& engine, const char* text, std::size_t size);

struct SaveOutcome {
  bool saved;
  std::string error;  // why the save failed, for the user
  // After a failure: false when the file had to be written in place (its
  // folder takes no new file) and may now be cut short; else the old file is
  // untouched.
  bool oldFileKept = true;
};
// Writes the engine state to `path` through SafeReplace (common/SafeReplace.h):
// a failure never leaves the file half-written, except where only writing in
// place was possible.
SaveOutcome saveSequence(const std::string& path);
SaveOutcome saveSequence(const std::string& path, const Engine& engine);
