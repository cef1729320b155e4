// Counts the C library's allocations, locks and opens made on a thread while
// it is watched, for tests of code that runs on a real-time thread.
//
// CallWatch.cpp's own malloc, pthread_mutex_lock and open stand in front of
// the C library's for the whole process that links it (modules it loads
// included), which a sanitizer's own allocator does not allow: build it only
// without one.
#pragma once

#include <atomic>

// True while the calls of this thread are counted.
extern thread_local bool watching;
extern std::atomic<int> allocations, locks, opens;
