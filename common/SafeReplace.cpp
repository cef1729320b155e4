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
#include <utility>
#include <vector>

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows when it follows links itself
constexpr std::size_t kLinkBytes = 4096;
constexpr std::size_t kTempStemBytes = 200;  // leaves room for the suffix within a 255-byte name
constexpr std::size_t kShortTempStemBytes = 8;  // where the file system allows shorter names
constexpr int kTempNameTries = 100;

int openFolderOf(const std::string& path) {
  return open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether `folder` is the kernel's folder of the program's own descriptors
// (/proc/self/fd, which /dev/fd and /dev/stdout lead to).
bool isOwnDescriptorFolder(int folder) {
  struct stat info {}, own{};
  if (fstat(folder, &info) != 0) return false;
  for (const char* ownFolder : {"/proc/self/fd", "/proc/thread-self/fd"})
    if (stat(ownFolder, &own) == 0 && own.st_dev == info.st_dev && own.st_ino == info.st_ino)
      return true;
  return false;
}

// The descriptor number that `name` spells as the kernel spells it (digits,
// no leading zero, within an int), or -1.
int descriptorNumber(const std::string& name) {
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return -1;
  for (const char c : name)
    if (c < '0' || c > '9') return -1;
  return std::atoi(name.c_str());
}

// Whether a link (whose own status is `link`) in a folder (`folder`) is
// followed: only where no other user can have planted it. A folder that not
// everyone may write to holds only links its writers trust. In one that
// everyone may write to, the writer's own link is followed; in a sticky one
// also the folder owner's, where that owner is the writer or root (the kernel's
// fs.protected_symlinks rule, less a folder another user owns, whose links that
// user made); in one that is not sticky, any link where the folder is the
// writer's own, as the kernel follows it. The rule holds whatever the kernel's
// settings: such a folder is where another user can plant a link.
bool followsLink(const struct stat& folder, const struct stat& link) {
  const uid_t user = geteuid();
  if ((folder.st_mode & S_IWOTH) == 0 || link.st_uid == user) return true;
  if ((folder.st_mode & S_ISVTX) != 0)
    return link.st_uid == folder.st_uid && (folder.st_uid == user || folder.st_uid == 0);
  return folder.st_uid == user;
}

// Splits a path into its components, the empty ones left out.
void pushComponents(const std::string& path, std::vector<std::string>* rest) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  // `rest` is a stack: its last element is the next component.
  rest->insert(rest->end(), parts.rbegin(), parts.rend());
}

int placeAt(OwnedFd folder, const std::string& name, OutputPlace* place) {
  place->folder = std::move(folder);
  place->name = name;
  return 0;
}

// Follows `path` one component at a time from "/" or the working folder,
// each folder opened with O_NOFOLLOW and a link followed only as
// followsLink() allows, to the final folder and the name in it (a missing
// final file is a new one; a dangling link is kept and its target made). A
// folder in `toMake`, missing yet, is passed as it will be once it is made.
int resolve(const std::string& path, const FolderToMake* toMake, OutputPlace* place) {
  if (path.empty()) return ENOENT;
  if (path.back() == '/') return EISDIR;  // a folder's name, not a file's
  OwnedFd folder(openFolderOf(path));
  if (folder.get() < 0) return errno;
  bool inFolderToMake = false;  // then `folder` is its parent
  std::vector<std::string> rest;
  pushComponents(path, &rest);
  int hops = 0;
  while (!rest.empty()) {
    const std::string name = rest.back();
    rest.pop_back();
    const bool last = rest.empty();
    if (name == "." || name == "..") {
      if (last) return EISDIR;
      if (name == "..") {
        if (inFolderToMake) {
          inFolderToMake = false;
        } else {
          OwnedFd up(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
          if (up.get() < 0) return errno;
          folder = std::move(up);
        }
      }
      continue;
    }
    if (inFolderToMake) {
      if (!last) return ENOENT;  // nothing is in that folder yet
      place->folder = std::move(folder);
      place->inFolderToMake = true;
      place->name = name;
      return 0;
    }
    if (last && isOwnDescriptorFolder(folder.get()))
      if (const int own = descriptorNumber(name); own >= 0) {
        place->descriptor = own;
        return 0;
      }
    // The entry itself, a link not followed: what is checked below is what
    // the next step goes through.
    OwnedFd entry(openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0) {
      const int failed = errno;
      if (failed != ENOENT) return failed;
      if (last) return placeAt(std::move(folder), name, place);  // a new file
      struct stat here {};
      if (toMake != nullptr && fstat(folder.get(), &here) == 0 &&
          here.st_dev == toMake->parentDevice && here.st_ino == toMake->parentInode &&
          name == toMake->name) {
        inFolderToMake = true;
        continue;
      }
      return ENOENT;
    }
    struct stat info {};
    if (fstat(entry.get(), &info) != 0) return errno;
    if (S_ISLNK(info.st_mode)) {
      struct stat folderInfo {};
      if (fstat(folder.get(), &folderInfo) != 0) return errno;
      if (!followsLink(folderInfo, info)) return EACCES;
      if (++hops > kMaxLinkHops) return ELOOP;
      char link[kLinkBytes];
      const ssize_t length = readlinkat(entry.get(), "", link, sizeof link);
      if (length < 0) return errno;
      if (length == 0) return ENOENT;
      if (std::size_t(length) == sizeof link) return ENAMETOOLONG;
      const std::string linked(link, std::size_t(length));
      if (linked[0] == '/') {
        folder.reset(openFolderOf(linked));
        if (folder.get() < 0) return errno;
      }
      // A link that ends in "/" names a folder: as the final name, no file.
      if (last && linked.back() == '/') return EISDIR;
      pushComponents(linked, &rest);
      if (rest.empty()) return EISDIR;  // a link to "/"
      continue;
    }
    if (last) return placeAt(std::move(folder), name, place);
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    // Reopened as a folder, still not following: the entry could be swapped
    // between the two opens only for another folder, checked in its turn.
    OwnedFd next(openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return errno;
    folder = std::move(next);
  }
  return EISDIR;  // only "/" itself gets here
}

bool discardsEverything(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) == 1 && minor(info.st_rdev) == 3;
}

bool mayWrite(int folder, const char* name, int mode) {
  return faccessat(folder, name, mode, AT_EACCESS) == 0;
}

// Whether a new file can be made beside `target` and renamed over it. A folder
// the user may not write to refuses both; a sticky folder (a shared /tmp)
// refuses the rename over a file of another user unless the folder is ours.
bool folderTakesReplacement(int folder, const struct stat& folderInfo, const struct stat& target) {
  if (!mayWrite(folder, ".", W_OK | X_OK)) return false;
  const uid_t user = geteuid();
  return !(folderInfo.st_mode & S_ISVTX) || user == 0 || target.st_uid == user ||
         folderInfo.st_uid == user;
}

// Creates a new hidden file beside `name` in `folder`, with `mode` less the
// umask (the kernel applies it, default ACLs included). Returns the descriptor
// or -1. A file system whose names are shorter than the target's with the
// suffix gets a shorter temporary name.
int createTemporary(int folder, const std::string& name, mode_t mode, std::string* tempName) {
  static unsigned counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (const std::size_t stemBytes : {kTempStemBytes, kShortTempStemBytes}) {
    std::string stem(1, '.');
    stem.append(name, 0, stemBytes);
    int fd = -1;
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
      const unsigned long long mix = (static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL) ^
                                     (static_cast<unsigned long long>(getpid()) << 20) ^
                                     (++counter * 40503ULL);
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%06llx.tmp", mix & 0xFFFFFFULL);
      *tempName = stem;
      tempName->append(suffix);
      fd = openat(folder, tempName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd >= 0 || errno != ENAMETOOLONG || name.size() <= kShortTempStemBytes) return fd;
  }
  return -1;
}

void syncFolder(int folder) {
  // Makes the rename itself durable; a folder that cannot be opened or synced
  // (some file systems refuse) leaves the file saved all the same.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// --- The ending signals: temporary files removed, in-place writes closed whole ---
//
// The handler may run at any moment on any thread, so it reads only these
// fixed slots and atomics and calls only unlink and _exit. A slot's path is
// written before it is marked armed and unarmed before it is reused.
constexpr int kSignalSlots = 8;  // a render writes up to six files at once, and one folder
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
// A temporary file to remove, or a folder the run made (removed after the
// files, when it is empty), by its folder's descriptor and its name there.
struct SignalSlot {
  std::atomic<int> armed{0};
  int folder = -1;
  int flags = 0;  // 0 for a file, AT_REMOVEDIR for a folder
  char name[NAME_MAX + 1];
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
  for (const int flags : {0, AT_REMOVEDIR})
    for (SignalSlot& slot : signalSlots)
      if (slot.armed.load(std::memory_order_acquire) != 0 && slot.flags == flags)
        unlinkat(slot.folder, slot.name, flags);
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

// Returns the slot that now names `name` in `folder`, or -1 when none is free
// (the file is then written without the signal guard).
int armSignalSlot(int folder, const std::string& name, int flags = 0) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < kSignalSlots; ++i) {
    SignalSlot& slot = signalSlots[i];
    if (slot.armed.load(std::memory_order_relaxed) != 0) continue;
    slot.folder = folder;
    slot.flags = flags;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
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


}  // namespace

void OwnedFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int findOutputPlace(const std::string& path, OutputPlace* place, const FolderToMake* toMake) {
  *place = OutputPlace{};
  if (const int failed = resolve(path, toMake, place); failed != 0) return failed;
  WriteTarget& target = place->target;
  if (place->descriptor >= 0) return findDescriptorTarget(place->descriptor, &target);
  struct stat info {};
  if (place->inFolderToMake) {
    if (fstat(place->folder.get(), &info) != 0) return errno;
    target = {info.st_dev, info.st_ino, place->name, toMake->name, false, -1};
    return 0;
  }
  if (fstatat(place->folder.get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    target = {info.st_dev, info.st_ino, {}, {}, discardsEverything(info), -1};
    return 0;
  }
  if (errno != ENOENT) return errno;
  if (fstat(place->folder.get(), &info) != 0) return errno;
  target = {info.st_dev, info.st_ino, place->name, {}, false, -1};
  return 0;
}

SafeReplace::SafeReplace(const std::string& path) {
  OutputPlace place;
  if (const int failed = findOutputPlace(path, &place); failed != 0) {
    error_ = failed;
    return;
  }
  start(std::move(place));
}

SafeReplace::SafeReplace(OutputPlace&& place) { start(std::move(place)); }

void SafeReplace::start(OutputPlace&& place) {
  if (place.descriptor >= 0) {
    openDescriptor(place.descriptor);
    return;
  }
  if (place.folder.get() < 0) {  // its folder was never made
    error_ = ENOENT;
    return;
  }
  folder_ = std::move(place.folder);
  name_ = std::move(place.name);
  struct stat existing {}, folderInfo{};
  if (fstat(folder_.get(), &folderInfo) != 0) {
    error_ = errno;
    return;
  }
  const bool replacing = fstatat(folder_.get(), name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing) {
    // The name was found to be no link a moment ago: one there now was put
    // there since, by someone else.
    if (S_ISLNK(existing.st_mode)) {
      error_ = ELOOP;
      return;
    }
    if (S_ISDIR(existing.st_mode)) {
      error_ = EISDIR;
      return;
    }
    // A pipe would wait for whoever reads it and then hand them the file.
    if (S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode)) {
      error_ = ESPIPE;
      return;
    }
    // Another user's file in a sticky folder is theirs to read and change:
    // written in place it would stay theirs, replaced it would be replaced
    // under them.
    if (S_ISREG(existing.st_mode) && (folderInfo.st_mode & S_ISVTX) != 0 &&
        existing.st_uid != geteuid()) {
      error_ = EACCES;
      return;
    }
    // A file the user may not write stays as it is, as it would with a plain
    // overwrite; replacing it by rename would get round its permissions.
    if (!mayWrite(folder_.get(), name_.c_str(), W_OK)) {
      error_ = errno;
      return;
    }
  }
  // Devices have no old contents to protect and cannot be renamed over. A
  // writable file in a folder that takes no new file (a locked folder) can
  // still be written, only not safely: in place, a failure or an interrupt
  // halfway leaves it cut short, and nothing else keeps the old contents.
  // Either is better for the user than refusing a file they may write.
  bool writeInPlace = replacing && (!S_ISREG(existing.st_mode) ||
                                    !folderTakesReplacement(folder_.get(), folderInfo, existing));
  if (!writeInPlace) {
    // No signal may come between the temporary file's creation and its
    // guard, or the file would be left behind.
    sigset_t all{}, previous{};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // A replacement is private until it takes the old file's mode below.
    fd_ = createTemporary(folder_.get(), name_, replacing ? 0600 : 0666, &temp_);
    if (fd_ >= 0) signalSlot_ = armSignalSlot(folder_.get(), temp_);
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
    openInPlace(existing);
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

// Opens the file checked as `existing` for writing where it is. Opened
// without waiting and without following a link, and checked again once open:
// a pipe or another file swapped in meanwhile is refused, not written.
void SafeReplace::openInPlace(const struct stat& existing) {
  fd_ = openat(folder_.get(), name_.c_str(),
               O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened {};
  if (fd_ < 0 || fstat(fd_, &opened) != 0) {
    error_ = errno == ENXIO ? ESPIPE : errno;  // ENXIO: a pipe that nobody reads
    discard();
    return;
  }
  if (opened.st_dev != existing.st_dev || opened.st_ino != existing.st_ino ||
      S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode)) {
    error_ = S_ISFIFO(opened.st_mode) ? ESPIPE : EAGAIN;
    discard();
    return;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  inPlace_ = true;
  regular_ = S_ISREG(opened.st_mode);
  if (!regular_) return;
  // Held before the old contents go, so that no signal can cut the file
  // short without its being closed.
  holdSignals();
  holding_ = true;
  if (ftruncate(fd_, 0) != 0) {
    error_ = errno;
    discard();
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
  if (!temp_.empty()) unlinkat(folder_.get(), temp_.c_str(), 0);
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

int SafeReplace::complete() {
  if (completed_) return error_;
  completed_ = true;
  if (error_ == 0 && fd_ < 0) error_ = EBADF;
  if (error_ == 0 && regular_ && fsync(fd_) != 0) error_ = errno;
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ != 0) discard();  // the temporary file goes; the old file was never touched
  return error_;
}

int SafeReplace::commit() {
  complete();
  if (error_ == 0 && !temp_.empty()) {
    if (renameat(folder_.get(), temp_.c_str(), folder_.get(), name_.c_str()) != 0) {
      error_ = errno;
    } else {
      temp_.clear();
      syncFolder(folder_.get());
    }
  }
  discard();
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
  *target = {info.st_dev, info.st_ino, {}, {}, discardsEverything(info), descriptor};
  return 0;
}

int findWriteTarget(const std::string& path, WriteTarget* target) {
  OutputPlace place;
  const int failed = findOutputPlace(path, &place);
  *target = place.target;
  return failed;
}

bool sameFile(const WriteTarget& a, const WriteTarget& b) {
  return a.device == b.device && a.inode == b.inode && a.newName == b.newName &&
         a.newFolder == b.newFolder && !(a.discards && b.discards);
}

MadeFolder::~MadeFolder() {
  if (parent_ < 0) return;
  disarmSignalSlot(&slot_);
  folder_.reset();
  unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);  // only when empty: what else is in it stays
  ::close(parent_);
}

int MadeFolder::make(const OutputPlace& place) {
  if (place.folder.get() < 0) return ENOENT;
  parent_ = fcntl(place.folder.get(), F_DUPFD_CLOEXEC, 0);
  if (parent_ < 0) return errno;
  name_ = place.name;
  // Armed before the folder exists, so that no signal leaves it behind.
  sigset_t all{}, previous{};
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  int failed = 0;
  if (mkdirat(parent_, name_.c_str(), 0777) != 0)
    failed = errno;
  else
    slot_ = armSignalSlot(parent_, name_, AT_REMOVEDIR);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (failed != 0) {
    ::close(parent_);
    parent_ = -1;
    return failed;
  }
  folder_.reset(openat(parent_, name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder_.get() < 0 ? errno : 0;
}

void MadeFolder::keep() {
  if (parent_ < 0) return;
  disarmSignalSlot(&slot_);
  ::close(parent_);
  parent_ = -1;
}
