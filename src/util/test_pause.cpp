/*
 * Blocks the caller by polling for a file named in the environment.
 */
#include "util/test_pause.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void TestPause(const char* point) {
  const char* setting = std::getenv("VELMORA_TEST_PAUSE");
  if (setting == nullptr) return;
  const size_t length = std::strlen(point);
  // A matching prefix keeps setting[length] in bounds; the colon stops "rename" matching
  // "renames:f".
  if (std::strncmp(setting, point, length) != 0 || setting[length] != ':') return;
  const char* file = setting + length + 1;
  std::fprintf(stderr, "velmora: paused at %s\n", point);
  std::fflush(stderr);
  struct stat info {};
  // 6000 sleeps of 10 ms give the limit; any stat error counts as absent.
  for (int wait = 0; wait < 6000 && ::stat(file, &info) != 0; ++wait) ::usleep(10000);
}
