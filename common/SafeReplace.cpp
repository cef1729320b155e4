// Replacing a file without ever leaving it half-written: every file the project writes goes here.
#include "common/SafeReplace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows when it follows links itself
constexpr std::size_t kLinkBytes = 4096;
constexpr std::size_t kTempStemBytes = 200;  // leaves room for the suffix within a 255-byte name
constexpr int kTempNameTries = 100;

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The number of the program's own descriptor that `path` names through the
// kernel's folder of them (/proc/self/fd, which /dev/fd and /dev/stdout lead
// to), or -1. Such a name leads to whatever the descriptor has open, which a
// path cannot always reach (a pipe) or should not replace (a file the shell
// opened for appending): the descriptor itself is written instead.
int ownDescriptorNamed(const std::string& path) {
  const std::string name = baseNameOf(path);
  // The kernel's own spelling: digits, no leading zero, within an int.
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return -1;
  for (const char c : name)
    if (c < '0' || c > '9') return -1;
  struct stat folder {
  }, own{};
  if (stat(folderOf(path).c_str(), &folder) != 0) return -1;
  for (const char* ownFolder : {"/proc/self/fd", "/proc/thread-self/fd"})
    if (stat(ownFolder, &own) == 0 && own.st_dev == folder.st_dev && own.st_ino == folder.st_ino)
      return std::atoi(name.c_str());
  return -1;
}

// Whether the kernel follows the link `link` (whose lstat is `info`) for a
// user with fs.protected_symlinks on, as Debian has it: in a sticky folder
// that everyone may write to, only the user's own links and those of the
// folder's owner. The rule is kept also where the setting is off: such a
// folder is where another user can plant a link.
bool kernelFollows(const std::string& link, const struct stat& info) {
  struct stat folder {};
  if (stat(folderOf(link).c_str(), &folder) != 0) return true;  // the write fails there anyway
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || info.st_uid == geteuid() || info.st_uid == folder.st_uid;
}

// EACCES when a walk along `folder` would follow a link that kernelFollows()
// refuses, in the folder's own components or in those of the links on the
// way; else 0. The walk stops where a component is missing.
int checkLinksOnTheWay(const std::string& folder, int depth = 0) {
  if (depth > kMaxLinkHops) return ELOOP;
  std::string walked = folder[0] == '/' ? "" : ".";
  for (std::size_t at = 0; at <= folder.size();) {
    std::size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    const std::string component = folder.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    const std::string next = walked + "/" + component;
    struct stat info {};
    if (lstat(next.c_str(), &info) != 0) return 0;  // the write fails there, with its own reason
    if (!S_ISLNK(info.st_mode)) {
      walked = next;
      continue;
    }
    if (!kernelFollows(next, info)) return EACCES;
    char link[kLinkBytes];
    const ssize_t length = readlink(next.c_str(), link, sizeof link);
    if (length <= 0 || std::size_t(length) == sizeof link) return 0;
    const std::string linked(link, std::size_t(length));
    walked = linked[0] == '/' ? linked : walked + "/" + linked;
    if (const int refused = checkLinksOnTheWay(walked, depth + 1); refused != 0) return refused;
  }
  return 0;
}

// The file that a write through `path` would reach, following symbolic links,
// also when that file does not exist yet (a dangling link is kept and its
// target created); or, in *descriptor, the program's own descriptor that it
// names (else -1). Returns 0 or an errno value: EACCES for a link that the
// kernel would not follow, as the kernel refuses it, also one on the way to
// the file's folder.
int followLinks(std::string path, std::string* target, int* descriptor) {
  *descriptor = -1;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (const int refused = checkLinksOnTheWay(folderOf(path)); refused != 0) return refused;
    if (const int own = ownDescriptorNamed(path); own >= 0) {
      *descriptor = own;
      return 0;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = path;
      return 0;  // a missing file or an unreachable folder shows up when the file is created
    }
    if (!kernelFollows(path, info)) return EACCES;
    char link[kLinkBytes];
    const ssize_t length = readlink(path.c_str(), link, sizeof link);
    if (length < 0) return errno;
    if (std::size_t(length) == sizeof link) return ENAMETOOLONG;
    const std::string linked(link, std::size_t(length));
    path = linked[0] == '/' ? linked : folderOf(path) + "/" + linked;
  }
  return ELOOP;
}

bool mayWrite(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// Whether a new file can be made beside `target` and renamed over it. A folder
// the user may not write to refuses both; a sticky folder (a shared /tmp)
// refuses the rename over a file of another user unless the folder is ours.
bool folderTakesReplacement(const std::string& folder, const struct stat& target) {
  if (!mayWrite(folder, W_OK | X_OK)) return false;
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return false;
  const uid_t user = geteuid();
  return !(info.st_mode & S_ISVTX) || user == 0 || target.st_uid == user || info.st_uid == user;
}

// Creates a new hidden file beside `target`, with `mode` less the umask (the
// kernel applies it, default ACLs included). Returns the descriptor or -1.
int createTemporary(const std::string& target, mode_t mode, std::string* tempPath) {
  const std::string stem = folderOf(target) + "/." + baseNameOf(target).substr(0, kTempStemBytes);
  static unsigned counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const unsigned long long mix = (static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL) ^
                                   (static_cast<unsigned long long>(getpid()) << 20) ^
                                   (++counter * 40503ULL);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06llx.tmp", mix & 0xFFFFFFULL);
    *tempPath = stem + suffix;
    const int fd = open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
}

void syncFolder(const std::string& folder) {
  // Makes the rename itself durable; a folder that cannot be opened or synced
  // (some file systems refuse) leaves the file saved all the same.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// --- The ending signals: temporary files removed, in-place writes closed whole ---
//
// The handler may run at any moment on any thread, so it reads only these
// fixed slots and atomics and calls only unlink and _exit. A slot's path is
// written before it is marked armed and unarmed before it is reused.
constexpr int kSignalSlots = 8;  // a render writes up to four files at once
// Every signal whose default ends the program without a core dump, and the
// two limits (file size, processor time) whose default dumps one: nothing
// asked for a core there, and a limit is no fault of the program's.
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT, SIGPIPE, SIGALRM,   SIGTERM, SIGUSR1, SIGUSR2,
                                  SIGSTKFLT, SIGIO,  SIGPWR,  SIGVTALRM, SIGPROF, SIGXFSZ, SIGXCPU};
bool isEndingSignal(int signalNumber) {
  for (const int ending : kEndingSignals)
    if (ending == signalNumber) return true;
  return signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX;  // real-time: they end it too
}
struct SignalSlot {
  std::atomic<int> armed{0};
  char path[PATH_MAX];
};
SignalSlot signalSlots[kSignalSlots];
std::atomic<int> heldWrites{0};  // regular files being written in place
std::atomic<int> heldSignalNumber{0};
int guards = 0;  // armed slots, held writes and the whole-run guard; main thread
bool wholeRun = false;
bool signalsLeftAlone = false;  // the process's signals are another program's
struct sigaction previousActions[NSIG];
bool handlerInstalled[NSIG];

void removeTemporaries() {
  for (SignalSlot& slot : signalSlots)
    if (slot.armed.load(std::memory_order_acquire) != 0) unlink(slot.path);
}

extern "C" void onEndingSignal(int signalNumber) {
  // A file written in place has no old version to fall back on: it is better
  // closed with what it holds, and a header that says so, than cut anywhere.
  if (heldWrites.load(std::memory_order_acquire) > 0) {
    int none = 0;
    heldSignalNumber.compare_exchange_strong(none, signalNumber);
    return;
  }
  removeTemporaries();
  _exit(128 + signalNumber);
}

// Only signals that would end the program anyway are taken over: one that is
// ignored (nohup, a test's trap) or handled by the program keeps its meaning.
void installSignalHandler() {
  for (int i = 1; i < NSIG; ++i) {
    if (!isEndingSignal(i)) continue;
    struct sigaction current {};
    if (sigaction(i, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    if (sigaction(i, &action, &previousActions[i]) == 0) handlerInstalled[i] = true;
  }
}

void removeSignalHandler() {
  for (int i = 1; i < NSIG; ++i) {
    if (!handlerInstalled[i]) continue;
    sigaction(i, &previousActions[i], nullptr);
    handlerInstalled[i] = false;
  }
}

void addGuard() {
  if (guards++ == 0 && !signalsLeftAlone) installSignalHandler();
}
void dropGuard() {
  if (--guards == 0) removeSignalHandler();
}

// Returns the slot that now names `path`, or -1 when none is free or the
// path does not fit (the file is then written without the signal guard).
int armSignalSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSignalSlots; ++i) {
    SignalSlot& slot = signalSlots[i];
    if (slot.armed.load(std::memory_order_relaxed) != 0) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.armed.store(1, std::memory_order_release);
    addGuard();
    return i;
  }
  return -1;
}

void disarmSignalSlot(int* slot) {
  if (*slot < 0) return;
  signalSlots[*slot].armed.store(0, std::memory_order_release);
  *slot = -1;
  dropGuard();
}

void holdSignals() {
  addGuard();
  heldWrites.fetch_add(1, std::memory_order_acq_rel);
}

// Without the whole-run guard nobody else looks at a held signal: it ends the
// program now that the file is closed.
void releaseSignals() {
  if (heldWrites.fetch_sub(1, std::memory_order_acq_rel) == 1 && !wholeRun)
    if (const int held = heldSignalNumber.load(); held != 0) exitForSignal(held);
  dropGuard();
}

bool discardsEverything(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) == 1 && minor(info.st_rdev) == 3;
}

}  // namespace

SafeReplace::SafeReplace(const std::string& path) {
  if (path.empty()) {
    error_ = ENOENT;
    return;
  }
  int descriptor = -1;
  if (const int failed = followLinks(path, &target_, &descriptor); failed != 0) {
    error_ = failed;
    return;
  }
  if (descriptor >= 0) {
    openDescriptor(descriptor);
    return;
  }
  struct stat existing {};
  const bool replacing = stat(target_.c_str(), &existing) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) {
    error_ = EISDIR;
    return;
  }
  // A file the user may not write stays as it is, as it would with a plain
  // overwrite; replacing it by rename would get round its permissions.
  if (replacing && !mayWrite(target_, W_OK)) {
    error_ = errno;
    return;
  }
  // Devices and pipes have no old contents to protect and cannot be renamed
  // over. A writable file in a folder that takes no new file (a shared or
  // locked folder) can still be written, only not safely: in place, a failure
  // or an interrupt halfway leaves it cut short, and nothing else keeps the old
  // contents. Either is better for the user than refusing a file they may write.
  bool writeInPlace = replacing && (!S_ISREG(existing.st_mode) ||
                                    !folderTakesReplacement(folderOf(target_), existing));
  if (!writeInPlace) {
    // No signal may come between the temporary file's creation and its
    // guard, or the file would be left behind.
    sigset_t all{}, previous{};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // A replacement is private until it takes the old file's mode below.
    fd_ = createTemporary(target_, replacing ? 0600 : 0666, &temp_);
    if (fd_ >= 0) signalSlot_ = armSignalSlot(temp_);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) {
      const int failed = errno;
      temp_.clear();
      // The folder may still refuse where the checks above could not tell (an
      // access control list, a security module).
      if (!(replacing && (failed == EACCES || failed == EPERM))) {
        error_ = failed;
        return;
      }
      writeInPlace = true;
    }
  }
  if (writeInPlace) {
    // Held before the old contents go, so that no signal can cut the file
    // short without its being closed.
    if (S_ISREG(existing.st_mode)) {
      holdSignals();
      holding_ = true;
    }
    // O_TRUNC is ignored for devices and pipes. The target has been resolved
    // already: a link there now was put there since, and is not followed.
    fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      discard();
      return;
    }
    inPlace_ = true;
    regular_ = S_ISREG(existing.st_mode);
    return;
  }
  regular_ = true;
  if (replacing) {
    if (fchmod(fd_, existing.st_mode & 07777) != 0) {
      error_ = errno;
      discard();
      return;
    }
    // Keeping the owner needs privileges that a user rarely has; the group
    // often works; failing both, the new file is the writer's own, as any file
    // the user creates.
    if (existing.st_uid != geteuid() || existing.st_gid != getegid()) {
      if (fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
        const int ignored = fchown(fd_, uid_t(-1), existing.st_gid);
        (void)ignored;
      }
    }
  }
}

// Written where the descriptor stands, without truncating: the shell's
// redirection has chosen already whether the file starts afresh or grows.
void SafeReplace::openDescriptor(int descriptor) {
  fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    error_ = errno;
    discard();
    return;
  }
  if ((fcntl(fd_, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    error_ = EBADF;
    discard();
    return;
  }
  descriptor_ = descriptor;
  inPlace_ = true;
  regular_ = S_ISREG(info.st_mode);
  if (regular_) {
    holdSignals();
    holding_ = true;
  }
}

SafeReplace::~SafeReplace() { discard(); }

void SafeReplace::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  disarmSignalSlot(&signalSlot_);
  if (holding_) {
    holding_ = false;
    releaseSignals();
  }
}

int SafeReplace::writeAll(const void* data, std::size_t size) {
  if (error_ != 0) return error_;
  if (fd_ < 0) return error_ = EBADF;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return error_ = errno;
    }
    bytes += written;
    size -= std::size_t(written);
  }
  return 0;
}

int SafeReplace::commit() {
  if (error_ == 0 && fd_ < 0) error_ = EBADF;
  if (error_ == 0 && regular_ && fsync(fd_) != 0) error_ = errno;
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && !temp_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      error_ = errno;
    } else {
      temp_.clear();
      syncFolder(folderOf(target_));
    }
  }
  discard();  // on failure the temporary file goes; the old file was never touched
  return error_;
}

int replaceFile(const std::string& path, const void* data, std::size_t size, bool* oldFileAtRisk) {
  SafeReplace file(path);
  if (oldFileAtRisk != nullptr) *oldFileAtRisk = file.oldFileAtRisk();
  if (file.writeAll(data, size) != 0) return file.error();
  return file.commit();
}

void guardSignalsForWholeRun() {
  if (wholeRun) return;
  wholeRun = true;
  addGuard();
}

void leaveSignalsAlone() { signalsLeftAlone = true; }

int heldSignal() { return heldSignalNumber.load(std::memory_order_acquire); }

void exitForSignal(int signalNumber) {
  // No signal may remove a slot's file while this loop reads it.
  sigset_t all{};
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  removeTemporaries();
  _exit(128 + signalNumber);
}

int findDescriptorTarget(int descriptor, WriteTarget* target) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return errno;
  *target = {info.st_dev, info.st_ino, {}, discardsEverything(info), descriptor};
  return 0;
}

int findWriteTarget(const std::string& path, WriteTarget* target) {
  if (path.empty()) return ENOENT;
  std::string resolved;
  int descriptor = -1;
  if (const int failed = followLinks(path, &resolved, &descriptor); failed != 0) return failed;
  if (descriptor >= 0) {
    const int failed = findDescriptorTarget(descriptor, target);
    target->descriptor = descriptor;
    return failed;
  }
  struct stat info {};
  if (stat(resolved.c_str(), &info) == 0) {
    *target = {info.st_dev, info.st_ino, {}, discardsEverything(info), -1};
    return 0;
  }
  if (errno != ENOENT) return errno;
  if (stat(folderOf(resolved).c_str(), &info) != 0) return errno;
  *target = {info.st_dev, info.st_ino, baseNameOf(resolved), false, -1};
  return 0;
}

bool sameFile(const WriteTarget& a, const WriteTarget& b) {
  return a.device == b.device && a.inode == b.inode && a.newName == b.newName &&
         !(a.discards && b.discards);
}
