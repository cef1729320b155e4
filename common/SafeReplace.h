// Replacing a file without ever leaving it half-written: every file the project writes goes here.
//
// The new contents go to a hidden temporary file beside the target, are flushed
// to the disk, and only then renamed over it, so that a failure, a full disk or
// an interrupt leaves the old file whole and nothing else behind. A symbolic
// link is kept and the file it names replaced; the target's mode is kept, and
// its owner and group where the user may set them; a file the user may not
// write is refused. Devices and pipes, and a writable file in a folder that
// takes no new file, are written in place instead (SafeReplace.cpp says what
// that gives up). Main thread only; several replacements may be open at once.
#pragma once

#include <cstddef>
#include <string>

class SafeReplace {
 public:
  // Gets ready to write a new version of the file at `path`; error() tells
  // whether that worked. While the temporary file exists, SIGINT, SIGTERM and
  // SIGHUP (where they would end the program anyway) remove it and end the
  // program with the status 128 + the signal's number.
  explicit SafeReplace(const std::string& path);
  // Drops the new contents unless commit() succeeded; the old file stays.
  ~SafeReplace();
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;

  // 0 while all is well, else the errno value of the first failure.
  int error() const { return error_; }
  // Where the new contents are written: the temporary file, or the target
  // itself when inPlace(). -1 after a failed start or once committed.
  int fd() const { return fd_; }
  bool inPlace() const { return inPlace_; }
  // True when a regular file is written in place: its old contents are gone,
  // and a failure leaves it cut short.
  bool oldFileAtRisk() const { return inPlace_ && regular_; }

  // Writes all of `data` at the descriptor's position; 0 or an errno value.
  int writeAll(const void* data, std::size_t size);
  // Flushes the new file to the disk and puts it in the target's place;
  // returns 0 or the errno value of what failed.
  int commit();

 private:
  void discard();

  std::string target_;  // the file that is replaced, links followed
  std::string temp_;    // empty when writing in place
  int fd_ = -1;
  int error_ = 0;
  bool inPlace_ = false;
  bool regular_ = false;  // the descriptor is a regular file (it can be synced)
  int signalSlot_ = -1;
};

// The whole file from bytes in memory, through SafeReplace; 0 or an errno value.
// *oldFileAtRisk, when given, tells whether a regular file was written in
// place, so that a failure may have left it cut short.
int replaceFile(const std::string& path, const void* data, std::size_t size,
                bool* oldFileAtRisk = nullptr);
