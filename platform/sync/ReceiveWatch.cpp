// Notices a socket of this process that has stopped reading what it is sent.
#include "platform/sync/ReceiveWatch.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The inodes of the sockets among the process's open descriptors.
std::set<std::uint64_t> socketInodes() {
  std::set<std::uint64_t> inodes;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return inodes;
  char link[64];
  while (const dirent* entry = readdir(fds)) {
    // readlinkat writes no terminator, so one byte is kept free for it.
    const ssize_t n = readlinkat(dirfd(fds), entry->d_name, link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = '\0';
    unsigned long long inode = 0;
    // "socket:[4711]" yields 4711; links to files or pipes don't match and are passed over.
    if (std::sscanf(link, "socket:[%llu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(fds);
  return inodes;
}
}  // namespace

std::map<std::uint64_t, std::uint64_t> ReceiveWatch::backlogs() {
  std::map<std::uint64_t, std::uint64_t> found;
  const std::set<std::uint64_t> mine = socketInodes();
  // The network namespace's sockets, one a line: slot, local and remote
  // address, state, "tx_queue:rx_queue" in hex, ..., the inode tenth.
  std::FILE* table = std::fopen("/proc/self/net/udp", "r");
  if (table == nullptr) return found;
  char row[512];
  bool header = true;
  while (std::fgets(row, sizeof row, table) != nullptr) {
    if (header) {
      header = false;
      continue;
    }
    unsigned long long rx = 0, inode = 0;
    // Skipped fields don't count towards the result, hence 2: a queue field of "00000000:00000300"
    // gives rx 768.
    if (std::sscanf(row, "%*s %*s %*s %*s %*x:%llx %*s %*s %*s %*s %llu", &rx, &inode) != 2)
      continue;
    if (mine.count(inode) != 0) found[inode] = rx;
  }
  std::fclose(table);
  return found;
}

ReceiveWatch::ReceiveWatch() {
  for (const auto& [inode, waiting] : backlogs()) ignored_.insert(inode);
}

// Suspects are judged before the counting, so one that outlived the renewal is already ignored in
// this look. An unreadable /proc gives an empty map, which reads as no stall.
bool ReceiveWatch::stalled() {
  const std::map<std::uint64_t, std::uint64_t> now = backlogs();
  for (const std::uint64_t inode : suspects_)
    if (now.count(inode) != 0) ignored_.insert(inode);
  suspects_.clear();
  // Built afresh from this look, so a socket that drained or closed drops out and its count
  // restarts: waiting, waiting, empty, waiting ends at 1, not 3.
  std::map<std::uint64_t, int> waiting;
  bool found = false;
  for (const auto& [inode, bytes] : now) {
    if (bytes == 0 || ignored_.count(inode) != 0) continue;
    const auto before = waiting_.find(inode);
    const int looks = (before == waiting_.end() ? 0 : before->second) + 1;
    waiting[inode] = looks;
    found = found || looks >= kStalledLooks;
  }
  waiting_ = std::move(waiting);
  return found;
}

// Works from the counts of the last stalled() call, so it belongs after one that returned true.
// Counts below the limit are dropped without suspicion.
void ReceiveWatch::renewed() {
  for (const auto& [inode, looks] : waiting_)
    if (looks >= kStalledLooks) suspects_.insert(inode);
  waiting_.clear();
}
