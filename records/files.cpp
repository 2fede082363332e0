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

// ::open is variadic, so its address does not fit the table's three-argument pointer; this wrapper
// does.
int Sys_Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

}  // namespace

int Rename_Noreplace(const char* from, const char* to) {
  const int r = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  // Only these two errors lead to the fallback; any other, EEXIST included, goes back with errno
  // as set.
  if (r == 0 || (errno != EINVAL && errno != ENOSYS)) return r;
  // A file system without the flag: the name is looked at first.
  struct stat st {};
  // lstat does not follow links, so even a dangling symbolic link counts as a name taken.
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  // Only ENOENT shows that the name is free.
  if (errno != ENOENT) return -1;
  return ::rename(from, to);
}

File_Ops System_File_Ops() {
  // Filled by position: the order must match the members of File_Ops.
  return File_Ops{Sys_Open, ::lseek, ::read,     ::write,  ::close,  ::fdatasync,     ::fsync,
                  ::rename, ::fstat, ::readlink, ::unlink, ::pwrite, Rename_Noreplace};
}
Seam seam;

std::string Folder_Of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Same_File(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int Error_Number(int fallback) {
  // Relies on errno being cleared before the call; otherwise an older error would be reported.
  return errno != 0 ? errno : fallback;
}

bool Close_File(int fd) {
  errno = 0;
  return seam.files.close(fd) == 0 || errno == EINTR;
}

void Close_Quietly(int& fd) {
  if (fd > STDIN_FILENO) ::close(fd);
  fd = -1;
}

ssize_t Read_Full(int fd, void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < size) {
    const ssize_t r =
        Retry_Interrupted([&] { return seam.files.read(fd, bytes + got, size - got); });
    if (r < 0) return -1;
    // End of file gives a short count, not an error; LoadRecord compares it with RecordSize.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

int Write_At(int fd, const void* data, size_t size, off_t at, off_t& reached) {
  const char* bytes = static_cast<const char*>(data);
  reached = at;
  for (size_t done = 0; done < size;) {
    // `reached` stays at `at` + `done`: with 100 bytes for offset 200, a first write of 60 leaves
    // 40 for offset 260.
    const ssize_t w = Retry_Interrupted(
        [&] { return seam.files.pwrite(fd, bytes + done, size - done, reached); });
    if (w < 0) return Error_Number(EIO);
    if (w == 0) return ENOSPC;  // nothing stored and no reason given: the disk took no more
    done += static_cast<size_t>(w);
    reached += w;
  }
  return 0;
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
  // Zero becomes EIO because Failed takes code 0 for success.
  return error == ENOSPC || error == EDQUOT ? Base::ShortWriteError : error == 0 ? EIO : error;
}

}  // namespace Records
