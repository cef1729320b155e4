// Replacing files: links, modes, owners, locked and shared folders, full disks and signals, each
// leaving the old file whole or the new one complete, and nothing else behind.
//
// Permission checks do not bite for root, so the cases about them run in a
// child process as an ordinary user: the user running the tests, or, under
// root, the unprivileged "nobody" (65534), to which the test's files are given.
#include "common/SafeReplace.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/ScratchFolder.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropPrivileges = 99;

using Folder = ScratchFolder;

std::string textOf(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(unreadable)";
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, std::size_t(n));
  close(fd);
  return text;
}

void makeFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

bool isRoot() { return geteuid() == 0; }

// Hands `path` to the user that the permission cases run as.
void giveToUser(const std::string& path) {
  if (isRoot()) {
    ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
  }
}

// Runs `body` in a child process as the ordinary user; returns its exit
// status (body's result), or -1 when it did not exit normally.
int runAsUser(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (isRoot() && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(kCannotDropPrivileges);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kOld = "the old file, which must survive\n";
const std::string kNew = "the new file, complete\n";

// A folder that takes no new file ("room", locked) holding `name`, a file of
// the ordinary user's that it may write, with kOld; returns the file's path.
std::string lockedRoomFile(const Folder& folder, const std::string& name) {
  const std::string room = folder.file("room");
  EXPECT_EQ(mkdir(room.c_str(), 0700), 0);
  EXPECT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string path = room + "/" + name;
  makeFile(path, kOld, 0644);
  giveToUser(path);
  giveToUser(room);
  EXPECT_EQ(chmod(room.c_str(), 0555), 0);
  return path;
}

TEST(SafeReplace, NewFileTakesTheUmaskAndNothingElseIsLeft) {
  Folder folder;
  const mode_t previousMask = umask(027);
  EXPECT_EQ(replaceFile(folder.file("a"), kNew.data(), kNew.size()), 0);
  umask(previousMask);
  EXPECT_EQ(textOf(folder.file("a")), kNew);
  EXPECT_EQ(modeOf(folder.file("a")), 0640u);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a"});
}

TEST(SafeReplace, KeepsAPrivateModeAndReplacesWhatALinkNames) {
  Folder folder;
  makeFile(folder.file("private"), kOld, 0600);
  ASSERT_EQ(symlink("private", folder.file("link").c_str()), 0);
  EXPECT_EQ(replaceFile(folder.file("link"), kNew.data(), kNew.size()), 0);
  struct stat info {};
  ASSERT_EQ(lstat(folder.file("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
  EXPECT_EQ(textOf(folder.file("private")), kNew);
  EXPECT_EQ(modeOf(folder.file("private")), 0600u);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"link", "private"}));
}

TEST(SafeReplace, KeepsTheOwnerWhereTheUserMaySetIt) {
  if (!isRoot()) GTEST_SKIP() << "only root may give a file to another user";
  Folder folder;
  makeFile(folder.file("theirs"), kOld, 0640);
  ASSERT_EQ(chown(folder.file("theirs").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(replaceFile(folder.file("theirs"), kNew.data(), kNew.size()), 0);
  struct stat info {};
  ASSERT_EQ(stat(folder.file("theirs").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The permission cases, as an ordinary user.
struct PermissionCase {
  const char* name;
  mode_t fileMode;
  mode_t folderMode;
  bool fileIsTheUsers;  // else root's (under root only: sticky-folder case)
  int expected;         // replaceFile's result
};
void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }

class PermissionCases : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionCases, OldFileIntactOrNewOneCompleteAndNothingLeft) {
  const PermissionCase& c = GetParam();
  if (!c.fileIsTheUsers && !isRoot())
    GTEST_SKIP() << "a file of another user in a shared folder needs root to set up";
  Folder folder;
  const std::string room = folder.file("room");
  ASSERT_EQ(mkdir(room.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string path = room + "/song.seq";
  makeFile(path, kOld, c.fileMode);
  // The shared case's folder and file stay root's, as a system's shared folder is.
  if (c.fileIsTheUsers) {
    giveToUser(path);
    giveToUser(room);
  }
  ASSERT_EQ(chmod(room.c_str(), c.folderMode), 0);

  const int result = runAsUser([&] {
    const int error = replaceFile(path, kNew.data(), kNew.size());
    return error == c.expected ? 0 : 1;
  });
  ASSERT_NE(result, kCannotDropPrivileges) << "cannot run as an ordinary user";
  EXPECT_EQ(result, 0) << "replaceFile did not give " << std::strerror(c.expected);
  EXPECT_EQ(textOf(path), c.expected == 0 ? kNew : kOld);
  EXPECT_EQ(modeOf(path), c.fileMode);
  chmod(room.c_str(), 0700);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(room))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"song.seq"});
}

INSTANTIATE_TEST_SUITE_P(
    SafeReplace, PermissionCases,
    ::testing::Values(
        PermissionCase{"ReadOnlyFileIsRefused", 0444, 0755, true, EACCES},
        PermissionCase{"WritableFileInALockedFolderIsWrittenInPlace", 0644, 0555, true, 0},
        PermissionCase{"ReadOnlyFileInALockedFolderIsRefused", 0444, 0555, true, EACCES},
        // Written in place it would stay the other user's, to read and change under the writer.
        PermissionCase{"AnotherUsersFileInAStickyFolderIsRefused", 0666, 01777, false, EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk: the device that is always full, written in place, and a
// regular file whose write fails midway (the file-size limit stands in for
// the full disk: the same failed write, on any machine).
TEST(SafeReplace, FullDiskIsReportedWithTheSystemsReason) {
  EXPECT_EQ(replaceFile("/dev/full", kNew.data(), kNew.size()), ENOSPC);

  Folder folder;
  makeFile(folder.file("song.seq"), kOld, 0644);
  const std::string big(100000, 'x');
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int error = replaceFile(folder.file("song.seq"), big.data(), big.size());
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(textOf(folder.file("song.seq")), kOld);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"song.seq"});
}

// Written in place, a failed write cannot keep the old file: the caller is
// told so, to tell the user.
TEST(SafeReplace, FailureInPlaceSaysTheFileIsAtRisk) {
  Folder folder;
  const std::string path = lockedRoomFile(folder, "song.seq");
  const std::string room = folder.file("room");
  const int result = runAsUser([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
    const std::string big(100000, 'x');
    bool atRisk = false;
    const int error = replaceFile(path, big.data(), big.size(), &atRisk);
    return error == EFBIG && atRisk ? 0 : 1;
  });
  chmod(room.c_str(), 0700);
  ASSERT_NE(result, kCannotDropPrivileges) << "cannot run as an ordinary user";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(textOf(path).size(), 4096u) << "cut short at the limit";

  bool atRisk = true;
  EXPECT_EQ(replaceFile(folder.file("fresh"), kNew.data(), kNew.size(), &atRisk), 0);
  EXPECT_FALSE(atRisk);
  EXPECT_EQ(replaceFile("/dev/full", kNew.data(), kNew.size(), &atRisk), ENOSPC);
  EXPECT_FALSE(atRisk) << "a device has no old contents to lose";
}

TEST(SafeReplace, RefusesWhatIsNoFile) {
  Folder folder;
  EXPECT_EQ(replaceFile(folder.path(), kNew.data(), kNew.size()), EISDIR);
  EXPECT_EQ(replaceFile(folder.file("no/such/folder"), kNew.data(), kNew.size()), ENOENT);
  EXPECT_EQ(replaceFile("", kNew.data(), kNew.size()), ENOENT);
  EXPECT_TRUE(folder.names().empty());
}

// A signal that ends the program while the new file is half written removes
// the temporary file and exits with 128 + its number; the old file stays.
class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, RemovesTheTemporaryFile) {
  Folder folder;
  makeFile(folder.file("out.wav"), kOld, 0644);
  const pid_t child = fork();
  if (child == 0) {
    SafeReplace file(folder.file("out.wav"));
    file.writeAll(kNew.data(), 5);
    raise(GetParam());
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam());
  EXPECT_EQ(textOf(folder.file("out.wav")), kOld);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});
}

INSTANTIATE_TEST_SUITE_P(SafeReplace, EndingSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGXCPU,
                                           SIGUSR1, SIGALRM, SIGRTMIN + 3),
                         [](const auto& info) {
                           const char* name = sigabbrev_np(info.param);
                           return name != nullptr ? std::string(name)
                                                  : "Signal" + std::to_string(info.param);
                         });

// An ignored signal (nohup, a shell's background job) keeps its meaning, and
// once a file is committed the program's own handling of signals is back.
TEST(SafeReplace, LeavesSignalsItDoesNotEndAlone) {
  Folder folder;
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    SafeReplace file(folder.file("out"));
    file.writeAll(kNew.data(), kNew.size());
    raise(SIGHUP);
    if (file.commit() != 0) _exit(1);
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    _exit(current.sa_handler == SIG_DFL ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(textOf(folder.file("out")), kNew);
}

// Code inside another program's process (a plug-in's panel in its host)
// leaves that program's signals alone: while a replacement is open, every
// ending signal's disposition is what the program had; without the call, the
// replacement takes SIGTERM over as above.
TEST(SafeReplace, LeftAloneAReplacementTouchesNoSignal) {
  Folder folder;
  for (const bool leftAlone : {false, true}) {
    const pid_t child = fork();
    if (child == 0) {
      if (leftAlone) leaveSignalsAlone();
      SafeReplace file(folder.file("out"));
      file.writeAll(kNew.data(), kNew.size());
      int changed = 0;
      for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR1, SIGXCPU}) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        if (current.sa_handler != SIG_DFL) ++changed;
      }
      if (file.commit() != 0) _exit(100);
      _exit(changed);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (leftAlone)
      EXPECT_EQ(WEXITSTATUS(status), 0) << "dispositions changed while the file was open";
    else
      EXPECT_EQ(WEXITSTATUS(status), 6) << "the program's own replacement guards them all";
    EXPECT_EQ(textOf(folder.file("out")), kNew);
  }
}

// --- Links planted in shared folders ---
//
// In a sticky folder that everyone may write to, the kernel follows a link
// only for the link's owner or when the folder's owner made it
// (fs.protected_symlinks, which may be off); the replacement follows links by
// itself and keeps that rule, less the links of another user's folder for
// everyone, which that user made as they made the folder: else another
// user's link there redirects the write.
struct PlantedLinkCase {
  const char* name;
  mode_t sharedMode;    // of the folder that holds the link, which is root's
  bool linkIsTheUsers;  // else root's
  bool userWrites;      // else root writes
  int expected;
  bool linkIsAFolder = false;  // the link leads to the victim's folder, not the file
  bool sharedIsTheUsers = false;  // the shared folder is the ordinary user's, not root's
};
void PrintTo(const PlantedLinkCase& c, std::ostream* out) { *out << c.name; }

class PlantedLinks : public ::testing::TestWithParam<PlantedLinkCase> {};

TEST_P(PlantedLinks, FollowedOnlyWhereNoOtherUserCanHavePlantedThem) {
  const PlantedLinkCase& c = GetParam();
  if (!isRoot()) GTEST_SKIP() << "two users' links need root to set up";
  Folder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string shared = folder.file("shared");
  const std::string home = folder.file("home");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  if (c.sharedIsTheUsers) giveToUser(shared);
  ASSERT_EQ(chmod(shared.c_str(), c.sharedMode), 0);
  const std::string victim = home + "/important.wav";
  makeFile(victim, kOld, 0644);
  if (c.userWrites) {
    giveToUser(victim);
    giveToUser(home);
  }
  const std::string link = shared + (c.linkIsAFolder ? "/dir" : "/out.wav");
  ASSERT_EQ(symlink(c.linkIsAFolder ? home.c_str() : victim.c_str(), link.c_str()), 0);
  if (c.linkIsTheUsers) giveToUser(link);
  const std::string written = c.linkIsAFolder ? link + "/important.wav" : link;

  auto attempt = [&] {
    return replaceFile(written, kNew.data(), kNew.size()) == c.expected ? 0 : 1;
  };
  const int result = c.userWrites ? runAsUser(attempt) : attempt();
  ASSERT_NE(result, kCannotDropPrivileges) << "cannot run as an ordinary user";
  EXPECT_EQ(result, 0) << "replaceFile did not give " << std::strerror(c.expected);
  EXPECT_EQ(textOf(victim), c.expected == 0 ? kNew : kOld);
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays as it was";
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(home))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"important.wav"}) << "nothing left beside the file";
}

INSTANTIATE_TEST_SUITE_P(
    SafeReplace, PlantedLinks,
    ::testing::Values(
        PlantedLinkCase{"AnotherUsersLinkInAStickySharedFolderIsRefused", 01777, true, false,
                        EACCES},
        PlantedLinkCase{"AnotherUsersLinkToAFolderIsRefusedToo", 01777, true, false, EACCES, true},
        PlantedLinkCase{"TheWritersOwnLinkThereIsFollowed", 01777, true, true, 0},
        PlantedLinkCase{"TheWritersOwnLinkToAFolderIsFollowed", 01777, true, true, 0, true},
        PlantedLinkCase{"TheFolderOwnersLinkThereIsFollowed", 01777, false, true, 0},
        PlantedLinkCase{"AStickyFolderOnlyItsOwnerWritesIsNotShared", 01755, true, false, 0},
        PlantedLinkCase{"AWorldWritableFolderWithoutTheStickyBitIsTheWritersOwn", 0777, true, false,
                        0},
        // A folder that another user made for everyone: its owner's links
        // there are no more to be trusted than anyone's.
        PlantedLinkCase{"AnotherUsersStickyFolderDoesNotVouchForTheirLink", 01777, true, false,
                        EACCES, false, true},
        PlantedLinkCase{"AnotherUsersWorldWritableFolderDoesNotEither", 0777, true, false, EACCES,
                        false, true},
        PlantedLinkCase{"NorForTheirLinkToAFolder", 0777, true, false, EACCES, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Names of the program's own descriptors ---
//
// /dev/stdout, /dev/fd/N and /proc/self/fd/N lead to what the descriptor has
// open: a pipe that no path reaches, or a file that the shell opened for
// appending. The descriptor itself is written, where it stands.
struct DescriptorCase {
  const char* name;
  const char* pattern;  // the path, %d for the descriptor
  bool pipe;            // else a file opened for appending, holding kOld
};
void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << c.name; }

class OwnDescriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(OwnDescriptors, AreWrittenThemselves) {
  const DescriptorCase& c = GetParam();
  Folder folder;
  const std::string file = folder.file("log");
  int ends[2] = {-1, -1};
  if (c.pipe) {
    ASSERT_EQ(pipe(ends), 0);
  } else {
    makeFile(file, kOld, 0644);
    ends[1] = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(ends[1], 0);
  }
  // In a child, where the descriptor may become the standard output.
  const pid_t child = fork();
  if (child == 0) {
    int descriptor = ends[1];
    if (std::string(c.pattern) == "/dev/stdout") {
      if (dup2(ends[1], 1) != 1) _exit(3);
      descriptor = 1;
    }
    char path[64];
    std::snprintf(path, sizeof path, c.pattern, descriptor);
    _exit(replaceFile(path, kNew.data(), kNew.size()) == 0 ? 0 : 1);
  }
  close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  if (c.pipe) {
    std::string got;
    char chunk[256];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
      got.append(chunk, std::size_t(n));
    close(ends[0]);
    EXPECT_EQ(got, kNew);
    EXPECT_TRUE(folder.names().empty());
  } else {
    EXPECT_EQ(textOf(file), kOld + kNew) << "appended, not replaced";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"log"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    SafeReplace, OwnDescriptors,
    ::testing::Values(DescriptorCase{"PipeAsDevFd", "/dev/fd/%d", true},
                      DescriptorCase{"PipeAsProcSelfFd", "/proc/self/fd/%d", true},
                      DescriptorCase{"PipeAsDevStdout", "/dev/stdout", true},
                      DescriptorCase{"AppendedFileAsDevFd", "/dev/fd/%d", false},
                      DescriptorCase{"AppendedFileAsDevStdout", "/dev/stdout", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A signal during a write in place ---
//
// A file written in place has no old version to fall back on, so an ending
// signal waits until it is closed: whole, when nobody looks at the held
// signal; or, under the whole-run guard, until the program has closed it and
// asks to exit.
TEST(SafeReplace, SignalDuringAWriteInPlaceWaitsUntilTheFileIsClosed) {
  for (const bool wholeRun : {false, true}) {
    SCOPED_TRACE(wholeRun ? "whole-run guard" : "no guard");
    Folder folder;
    const std::string path = lockedRoomFile(folder, "song.wav");
    const std::string room = folder.file("room");
    const int result = runAsUser([&] {
      if (wholeRun) guardSignalsForWholeRun();
      SafeReplace file(path);
      if (!file.oldFileAtRisk()) return 2;
      file.writeAll(kNew.data(), 5);
      raise(SIGTERM);
      file.writeAll(kNew.data() + 5, kNew.size() - 5);
      if (file.commit() != 0) return 3;
      if (!wholeRun) return 4;  // the held signal should have ended the program
      if (heldSignal() != SIGTERM) return 5;
      exitForSignal(heldSignal());
    });
    chmod(room.c_str(), 0700);
    ASSERT_NE(result, kCannotDropPrivileges) << "cannot run as an ordinary user";
    EXPECT_EQ(result, 128 + SIGTERM);
    EXPECT_EQ(textOf(path), kNew) << "the file is closed whole";
  }
}

// Under the whole-run guard a signal ends the program with 128 + N also where
// no file is being written, and removes a temporary file that is.
TEST(SafeReplace, WholeRunGuardEndsTheProgramAnywhere) {
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "while a file is replaced" : "with no file open");
    Folder folder;
    makeFile(folder.file("out.wav"), kOld, 0644);
    const pid_t child = fork();
    if (child == 0) {
      guardSignalsForWholeRun();
      if (writing) {
        SafeReplace file(folder.file("out.wav"));
        file.writeAll(kNew.data(), 5);
        raise(SIGHUP);
      }
      raise(SIGHUP);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
    EXPECT_EQ(textOf(folder.file("out.wav")), kOld);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});
  }
}

// --- Telling two outputs apart by the file they reach ---
struct SameFileCase {
  const char* name;
  const char* a;
  const char* b;
  bool same;
};
void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

class SameFile : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFile, ComparesTheFilesNotTheirNames) {
  const SameFileCase& c = GetParam();
  Folder folder;
  makeFile(folder.file("take.wav"), kOld, 0644);
  ASSERT_EQ(link(folder.file("take.wav").c_str(), folder.file("hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("take.wav", folder.file("soft.wav").c_str()), 0);
  ASSERT_EQ(symlink("new.wav", folder.file("dangling.wav").c_str()), 0);
  ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0755), 0);
  auto resolve = [&](const std::string& name) {
    return name[0] == '/' ? name : folder.path() + "/" + name;
  };
  WriteTarget a, b;
  ASSERT_EQ(findWriteTarget(resolve(c.a), &a), 0) << c.a;
  ASSERT_EQ(findWriteTarget(resolve(c.b), &b), 0) << c.b;
  EXPECT_EQ(sameFile(a, b), c.same);
  EXPECT_EQ(sameFile(b, a), c.same);
}

INSTANTIATE_TEST_SUITE_P(
    SafeReplace, SameFile,
    ::testing::Values(SameFileCase{"OneNameTwoSpellings", "take.wav", "sub/../take.wav", true},
                      SameFileCase{"ASymbolicLink", "soft.wav", "take.wav", true},
                      SameFileCase{"AHardLink", "hard.wav", "take.wav", true},
                      SameFileCase{"TwoSpellingsOfANewFile", "new.wav", "./new.wav", true},
                      SameFileCase{"ADanglingLinkAndTheFileItWouldMake", "dangling.wav", "new.wav",
                                   true},
                      SameFileCase{"TwoFiles", "take.wav", "new.wav", false},
                      SameFileCase{"TwoNewFilesInTwoFolders", "new.wav", "sub/new.wav", false},
                      SameFileCase{"TheNullDeviceTakesAnyNumber", "/dev/null", "/dev/null", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A path the system takes, whose temporary file beside it would be longer
// than a path may be: the file is written all the same, and nothing is left.
TEST(SafeReplace, TakesAPathTooLongForItsTemporaryFilesPath) {
  Folder folder;
  constexpr std::size_t kName = 100;
  std::string path = folder.path();
  // Folders down to a path of PATH_MAX - 1 bytes with the file's name.
  while (PATH_MAX - 1 - path.size() > 1 + 200 + 1 + kName + 50) {
    path.append(1, '/').append(200, 'f');
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  const std::size_t padding = PATH_MAX - 1 - path.size() - 1 - kName - 1;
  path.append(1, '/').append(padding, 'g');
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  const std::string last = path;
  path.append(1, '/').append(kName, 'n');
  ASSERT_EQ(path.size(), std::size_t(PATH_MAX - 1));
  ASSERT_EQ(replaceFile(path, kNew.data(), kNew.size()), 0);
  EXPECT_EQ(textOf(path), kNew);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(last))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{std::string(kName, 'n')});
}

TEST(SafeReplace, StandardOutputByNameIsDescriptorOne) {
  WriteTarget byName, byDescriptor;
  ASSERT_EQ(findWriteTarget("/dev/stdout", &byName), 0);
  ASSERT_EQ(findDescriptorTarget(1, &byDescriptor), 0);
  EXPECT_TRUE(sameFile(byName, byDescriptor) || byName.discards);
}

}  // namespace
