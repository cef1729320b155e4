// Runs build/vimbrel-render as a separate process, for the render tool's end-to-end tests.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// The tool started as a child with the given standard input and output (the
// test keeps its own ends), for the cases that need a signal at a chosen
// moment or descriptors that a shell line cannot hand over. `asUser` >= 0
// drops to that user and group first. Messages come in the C locale.
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& arguments, int stdinFd, int stdoutFd,
              int asUser = -1) {
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (asUser >= 0 &&
          (setgroups(0, nullptr) != 0 || setgid(gid_t(asUser)) != 0 || setuid(uid_t(asUser)) != 0))
        _exit(126);
      if (stdinFd >= 0) dup2(stdinFd, 0);
      if (stdoutFd >= 0) dup2(stdoutFd, 1);
      dup2(errors[1], 2);
      setenv("LC_ALL", "C", 1);
      std::vector<char*> argv{const_cast<char*>(VIMBREL_RENDER_PATH)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VIMBREL_RENDER_PATH, argv.data());
      _exit(127);
    }
    close(errors[1]);
    stderrFd_ = errors[0];
  }
  ~ToolProcess() {
    if (pid_ > 0 && status_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stderrFd_ >= 0) close(stderrFd_);
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  void signal(int number) const { kill(pid_, number); }
  // Waits up to `seconds` for the tool to end; its exit status, -1 when a
  // signal killed it, or kRunning when it is still running (it is then
  // killed by the destructor).
  int wait(double seconds = 30) {
    const timespec pause{0, 5'000'000};
    for (double waited = 0; status_ == kRunning && waited < seconds; waited += 0.005) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      else
        nanosleep(&pause, nullptr);
    }
    return status_;
  }
  // What the tool wrote on standard error, once it has ended.
  std::string stderrText() {
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(stderrFd_, chunk, sizeof chunk)) > 0;)
      text.append(chunk, std::size_t(n));
    return text;
  }

  static constexpr int kRunning = -2;

 private:
  pid_t pid_ = -1;
  int stderrFd_ = -1;
  int status_ = kRunning;
};
