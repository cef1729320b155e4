// Load, Save and the .seq text on the drum machine's own engine. In a file of
// its own, so that a program with engines of its own (the plug-in, its panel)
// links no copy of that engine.
#include "seqfile/SequenceFile.h"

int readSequenceFile(SequenceReader& reader) { return readSequenceFile(reader, globalEngine); }

int readSequenceFile(SequenceReader& reader, int (&itemResults)[kSequenceItems]) {
  return readSequenceFile(reader, globalEngine, itemResults);
}

void writeSequenceFile(SequenceWriter& writer) { writeSequenceFile(writer, globalEngine); }

LoadOutcome readSequence(SequenceReader& reader) { return readSequence(reader, globalEngine); }

LoadOutcome loadSequence(const std::string& path) { return loadSequence(path, globalEngine); }

std::string sequenceFileText() { return sequenceFileText(globalEngine); }

SaveOutcome saveSequence(const std::string& path) { return saveSequence(path, globalEngine); }
