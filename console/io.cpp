/*
 * Loops over write() until the whole buffer is out.
 */
#include "console/io.h"

#include <unistd.h>

#include <cerrno>

namespace Console {

bool Write_All(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Retrying a zero result could loop forever, so it becomes a failure.
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace Console
