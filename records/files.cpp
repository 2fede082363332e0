// The file operations of the record layer: the system calls behind the
// test seam, and the helpers every file call of the program goes through.
#include "records/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/exit_codes.h"
#include "console/io.h"

namespace Records {
namespace {

int Sys_Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

}  // namespace

int Rename_Noreplace(const char* from, const char* to) {
  const int r = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r == 0 || (errno != EINVAL && errno != ENOSYS)) return r;
  // A file system without the flag: the name is looked at first.
  struct stat st {};
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::rename(from, to);
}

File_Ops System_File_Ops() {
  return File_Ops{Sys_Open, ::lseek, ::read,     ::write,  ::close,  ::fdatasync,     ::fsync,
                  ::rename, ::fstat, ::readlink, ::unlink, ::pwrite, Rename_Noreplace};
}
Seam seam;

int Error_Number(int fallback) {
  return errno != 0 ? errno : fallback;
}

bool Close_File(int fd) {
  errno = 0;
  return seam.files.close(fd) == 0 || errno == EINTR;
}

ssize_t Read_Full(int fd, void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < size) {
    const ssize_t r =
        Retry_Interrupted([&] { return seam.files.read(fd, bytes + got, size - got); });
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool Write_Text(int fd, const Text& text) {
  return Console::Write_All(fd, text.data(), text.size());
}

void Report(const Text& line) {
  Write_Text(STDERR_FILENO, line + "\n");
}

Text Records_Word(int n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

int Write_Exit_Code(int error) {
  return error == ENOSPC || error == EDQUOT ? Base::ShortWriteError : error == 0 ? EIO : error;
}

}  // namespace Records
