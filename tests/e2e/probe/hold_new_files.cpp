// Loaded into the program ahead of the C library (LD_PRELOAD) by the
// end-to-end tests: a write into a new listing file (".dalvex.txt.PID-N.tmp")
// never returns, so that a test can send a signal to a batch listing while
// its new file is open. Every other write goes through as usual; only a
// signal ends the wait.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool Is_New_Listing(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char name[4096];
  const ssize_t n = readlink(link, name, sizeof name - 1);
  if (n <= 0) return false;
  name[n] = '\0';
  const char* base = std::strrchr(name, '/');
  return base && std::strncmp(base, "/.dalvex.txt.", 13) == 0 && n > 4 &&
         std::strcmp(name + n - 4, ".tmp") == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (Is_New_Listing(fd))
    for (;;) pause();
  return next(fd, data, size);
}
