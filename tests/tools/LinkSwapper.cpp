// Swaps symbolic links in and out of a shared folder as fast as it can, as another user racing a
// writer would, for the render tool's tests.
//
// Usage: link_swapper LINK TARGET [LINK TARGET]... : makes each LINK a link to
// its TARGET and removes it again, over and over, until it is killed or 30 s
// have passed (a test that forgot it leaves nothing running).
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) return 2;
  const time_t end = time(nullptr) + 30;
  for (unsigned round = 0;; ++round) {
    for (int i = 1; i + 1 < argc; i += 2) {
      if (symlink(argv[i + 1], argv[i]) != 0 && round == 0) return 1;
      unlink(argv[i]);
    }
    if ((round & 0x3FF) == 0 && time(nullptr) >= end) return 0;
  }
}
