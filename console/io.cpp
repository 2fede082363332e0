#include "console/io.h"

#include <cerrno>

namespace Console {

int Write_Whole(int fd, const void* data, size_t n, WriteCall write) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    errno = 0;
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno != 0 ? errno : EIO;
    if (w == 0) return ENOSPC;  // nothing stored and no reason given: the device took no more
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

bool Write_All(int fd, const void* data, size_t n) {
  const int error = Write_Whole(fd, data, n);
  if (error != 0) errno = error;
  return error == 0;
}

}  // namespace Console
