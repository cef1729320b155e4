// run() allocates nothing, takes no lock and opens no file, whatever comes
// in: the host's time with jumps, tempo changes and stops, ports moved, the
// panel's requests, a restored state, at the engine's rate and at others.
//
// The test's own malloc, pthread_mutex_lock and open stand in front of the C
// library's for the whole process, the plug-in's module included, and count
// the calls made while a run() is under way on this thread.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "tests/lv2/TestHost.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

namespace {
thread_local bool watching = false;
std::atomic<int> allocations{0}, locks{0}, opens{0};
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  if (watching) ++allocations;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (watching) ++allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  if (watching) ++allocations;
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  if (watching) ++allocations;
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (watching) ++allocations;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (watching) ++allocations;
  *out = __libc_memalign(alignment, size);
  return *out != nullptr ? 0 : ENOMEM;
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (watching) ++locks;
  return real(mutex);
}
int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  if (watching) ++opens;
  va_list args;
  va_start(args, flags);
  const int mode = (flags & O_CREAT) != 0 ? va_arg(args, int) : 0;
  va_end(args);
  return real(path, flags, mode);
}
}

namespace {

// A run of cycles that puts everything run() does to work.
void exercise(TestInstance& plugin, std::vector<float>* out) {
  const double tempos[] = {125, 97.3, 300, 1};
  std::uint32_t cycle = 64;
  for (int round = 0; round < 40; ++round) {
    if (round % 5 == 0) plugin.report({cycle / 2, 1.0, round * 1.37, tempos[round / 5 % 4]});
    if (round % 7 == 3) plugin.report({0, 0.0, round * 1.0, 120});
    if (round % 11 == 4) plugin.control("masterVolume") = float(round) / 40;
    if (round % 13 == 6) plugin.control("seq2_05") = float(round % 2);
    plugin.run(cycle, out);
    cycle = cycle * 3 % 4093 + 1;
  }
}

}  // namespace

TEST(PluginRealtime, RunAllocatesNothingLocksNothingOpensNothing) {
  TestWorld world;
  for (double rate : {44100.0, 48000.0, 96000.0, 32000.0}) {
    TestInstance plugin(world, rate);
    ASSERT_TRUE(plugin.ok()) << rate;
    plugin.restoreText("// Sequence\r\nsequence0 = 10101010101010101010101010101010\r\n");
    std::vector<float> out;
    out.reserve(1 << 20);
    allocations = locks = opens = 0;
    plugin.setWatch(&watching);
    exercise(plugin, &out);
    plugin.setWatch(nullptr);
    EXPECT_EQ(allocations.load(), 0) << rate << " Hz";
    EXPECT_EQ(locks.load(), 0) << rate << " Hz";
    EXPECT_EQ(opens.load(), 0) << rate << " Hz";
    EXPECT_GT(out.size(), 40000u);
  }
}
