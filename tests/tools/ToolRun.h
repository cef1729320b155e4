// Runs build/vimbrel-render as a separate process, for the render tool's end-to-end tests.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "output/BlockRenderer.h"
#include "seqfile/SequenceFile.h"
#include "tests/support/EngineReset.h"

struct ToolRun {
  int status;  // exit status, or -1 when the tool did not exit normally
  std::string stderrText;
};

// Runs the tool with `arguments` (already quoted for the shell), its standard
// output to `stdoutPath`; `prefix` runs first in the same subshell (limits),
// `launcher` runs the tool (a change of user). Messages come in the C locale,
// as the tests compare them.
inline ToolRun runTool(const std::string& arguments, const std::string& stdoutPath,
                       const std::string& prefix = "", const std::string& launcher = "") {
  const std::string command = "(export LC_ALL=C; " + prefix + "exec " + launcher + " '" +
                              VIMBREL_RENDER_PATH "' " + arguments + " >'" + stdoutPath + "') 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  ToolRun run{-1, {}};
  char chunk[512];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    run.stderrText.append(chunk, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Raw little-endian bytes of what the drum machine plays in its first
// `blocks` blocks after loading `path` (or none) over its start-up state.
inline std::string expectedRender(const std::string& path, std::uint64_t blocks) {
  resetToStartupState();
  if (!path.empty()) loadSequence(path);
  std::string bytes;
  bytes.reserve(blocks * kBlockBytes);
  std::int16_t block[kBlockSamples];
  for (std::uint64_t b = 0; b < blocks; ++b) {
    renderNextBlock(block);
    for (std::int16_t sample : block) {
      bytes += char(std::uint16_t(sample) & 0xFF);
      bytes += char(std::uint16_t(sample) >> 8);
    }
  }
  return bytes;
}
