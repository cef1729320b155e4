// Replacing a file without ever leaving it half-written: every file the project writes goes here.
//
// The new contents go to a hidden temporary file beside the target, are flushed
// to the disk, and only then renamed over it, so that a failure, a full disk or
// an interrupt leaves the old file whole and nothing else behind.
//
// The target's folder is found once, one component at a time, into an open
// descriptor, and the file is created, written, renamed and removed relative
// to it: what was checked on the way is what is written, however another user
// swaps links meanwhile. A symbolic link on the way, or as the target, is kept
// and the file it names replaced, but only where no other user can have
// planted it: in a folder that everyone may write to, only a link of the
// writer's own; in a sticky one (a shared /tmp), also a link of the folder's
// owner where that owner is the writer or root; in one that is not sticky,
// any link where the folder is the writer's own. A file of another user in a
// sticky folder is refused, as is a named pipe (FIFO) or socket (ESPIPE): the
// first could be read or changed by its owner, the second would wait for, and
// then feed, whoever reads it. The target's mode is kept, and its owner and
// group where the user may set them; a file the user may not write is refused.
// Devices, and a writable file in a folder that takes no new file, are written
// in place instead (SafeReplace.cpp says what that gives up); a name for one of
// the program's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
// written to that descriptor, at its position. Main thread only; several
// replacements may be open at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// An open descriptor, closed when dropped; movable.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A folder that a run will make for its outputs and that is missing yet: its
// parent's device and inode, and its name there. Outputs in it are new files,
// told apart from the others by this folder and their names.
struct FolderToMake {
  dev_t parentDevice = 0;
  ino_t parentInode = 0;
  std::string name;
};

// --- Telling whether two paths are one file ---

// The file that a write through a path reaches: its device and inode, or, for
// a file not made yet, its folder's and its name (for a folder yet to be made,
// that folder's parent's, with the folder's name in newFolder).
struct WriteTarget {
  dev_t device = 0;
  ino_t inode = 0;
  std::string newName;    // empty when the file exists
  std::string newFolder;  // the folder to be made that holds newName, if any
  bool discards = false;  // /dev/null, which any number of outputs may share
  int descriptor = -1;    // the program's own descriptor that the path names, if any
};

// Where a write through a path goes, found once: the folder as an open
// descriptor and the name in it, or the program's own descriptor that the
// path names. Links are followed as described above.
struct OutputPlace {
  OwnedFd folder;           // O_PATH; not open while the folder is yet to be made
  bool inFolderToMake = false;
  std::string name;
  int descriptor = -1;
  WriteTarget target;  // what the place reaches now, to compare outputs
};
// 0 or the errno value that a write through `path` would fail with at once.
// `toMake`, when given, is a folder that the run will make: a path through it
// is followed as it will be once the folder is there.
int findOutputPlace(const std::string& path, OutputPlace* place,
                    const FolderToMake* toMake = nullptr);

class SafeReplace {
 public:
  // Gets ready to write a new version of the file at `path`; error() tells
  // whether that worked. While the temporary file exists, the ending signals
  // (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1 and every other
  // signal that ends the program by default, and the limits SIGXFSZ and
  // SIGXCPU; each where it would end the program anyway) remove it and end
  // the program with the status 128 + the signal's number. While a regular file is written in
  // place, such a signal is held instead (see heldSignal()), so that the file can be closed whole.
  explicit SafeReplace(const std::string& path);
  // The same for a place found before (its folder open by now).
  explicit SafeReplace(OutputPlace&& place);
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
  bool oldFileAtRisk() const { return inPlace_ && regular_ && descriptor_ < 0; }
  // The program's own descriptor that `path` names, whose copy fd() is, or -1.
  int descriptor() const { return descriptor_; }

  // Writes all of `data` at the descriptor's position; 0 or an errno value.
  int writeAll(const void* data, std::size_t size);
  // Flushes the new file to the disk and closes it, so that only the rename
  // is left; returns 0 or the errno value of what failed. Called by commit()
  // when not called before.
  int complete();
  // Completes the new file and puts it in the target's place; returns 0 or
  // the errno value of what failed.
  int commit();

 private:
  void start(OutputPlace&& place);
  void openDescriptor(int descriptor);
  void openInPlace(const struct stat& existing);
  void discard();

  OwnedFd folder_;    // the target's folder
  std::string name_;  // the target's name in it
  std::string temp_;  // the temporary's name in it; empty when writing in place
  bool completed_ = false;
  int fd_ = -1;
  int error_ = 0;
  bool inPlace_ = false;
  bool regular_ = false;  // the descriptor is a regular file (it can be synced)
  bool holding_ = false;  // ending signals are held while this file is written in place
  int descriptor_ = -1;
  int signalSlot_ = -1;
};

// The whole file from bytes in memory, through SafeReplace; 0 or an errno value.
// *oldFileAtRisk, when given, tells whether a regular file was written in
// place, so that a failure may have left it cut short.
int replaceFile(const std::string& path, const void* data, std::size_t size,
                bool* oldFileAtRisk = nullptr);

// --- One rule for the ending signals, from a program's start to its exit ---

// From now on, for the whole run, the ending signals (see SafeReplace; an
// ignored one stays ignored) end it with the status 128 + the signal's number, removing any
// temporary file first, instead of killing it. A signal that arrives while a regular file is
// written in place is held, for the program to finish that file and call
// exitForSignal() (it should look at heldSignal() often). Without this call
// the rule holds only while a replacement is under way, and a held signal
// ends the program as soon as the file it waited for is closed.
void guardSignalsForWholeRun();
// From now on no replacement touches a signal's disposition: for code that
// runs inside another program's process (the plug-in's panel in a host),
// whose signals are the host's. A temporary file is then left behind if the
// host is killed while it is written, as with any other program's write.
void leaveSignalsAlone();
// The ending signal held so far, or 0.
int heldSignal();
// Removes the temporary files still open and ends the program with 128 + signalNumber.
[[noreturn]] void exitForSignal(int signalNumber);

// --- Telling whether two paths are one file ---

// 0 or the errno value that a SafeReplace on `path` would fail with at once;
// the second form for an open descriptor ("-").
int findWriteTarget(const std::string& path, WriteTarget* target);
int findDescriptorTarget(int descriptor, WriteTarget* target);
bool sameFile(const WriteTarget& a, const WriteTarget& b);

// --- A folder made for a run's outputs ---

// Makes the folder `place` names (its parent open), and removes it again,
// when it is empty, if the program ends by an ending signal or the object is
// dropped before keep(): a run that fails leaves no folder it made.
class MadeFolder {
 public:
  MadeFolder() = default;
  ~MadeFolder();
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;
  // 0 or an errno value; fd() is then the new folder, O_PATH.
  int make(const OutputPlace& place);
  int fd() const { return folder_.get(); }
  void keep();

 private:
  int parent_ = -1;  // a copy, kept open while the folder may be removed
  std::string name_;
  OwnedFd folder_;
  int slot_ = -1;
};
