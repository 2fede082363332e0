// The record layer's file operations and their test seam: every file call
// of the program goes through one table that a test can change, and the
// small helpers around those calls that the record file, the journal, the
// outputs and the batch modes share.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/text.h"

namespace Records {

using Base::Text;

// Renames `from` to `to` unless `to` exists (EEXIST), in one step where the
// file system can (renameat2's RENAME_NOREPLACE); where it cannot, after a
// look that `to` is free.
int Rename_Noreplace(const char* from, const char* to);
// Every file operation of the program goes through this table, the layer's
// test seam (Seam below), so that tests can make any one of them fail. The
// defaults are the system calls.
struct File_Ops {
  int (*open)(const char* path, int flags, mode_t mode);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*close)(int fd);
  // The flushes to the disk and the rename of a finished output.
  int (*fdatasync)(int fd) = ::fdatasync;
  int (*fsync)(int fd) = ::fsync;
  int (*rename)(const char* from, const char* to) = ::rename;
  // What the import's journal needs besides: the identity and length of an
  // open file, the target of a symbolic link, and the removal of a file.
  int (*fstat)(int fd, struct stat* st) = ::fstat;
  ssize_t (*readlink)(const char* path, char* buffer, size_t size) = ::readlink;
  int (*unlink)(const char* path) = ::unlink;
  // The import's write of a run of records at their place, in one call, and
  // the rename of its journal into place, which never replaces a file there
  // (EEXIST).
  ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset) = ::pwrite;
  int (*rename_noreplace)(const char* from, const char* to) = Rename_Noreplace;
};
File_Ops System_File_Ops();

// The record layer's test seam: what a test changes to make the program's
// calls fail. The program changes it only to trace the file operations
// (records/trace_files.h); Reset_Record_File puts it back.
struct Seam {
  File_Ops files = System_File_Ops();
};
extern Seam seam;

// The folder part of a path with its slash ("" for the current folder):
// the folder part and the last part together are the path.
std::string Folder_Of(const std::string& path);
// True when the two are the same file: the same device and inode, whatever
// names and links lead to it.
bool Same_File(const struct stat& a, const struct stat& b);
// The number a failed call reports: errno, or `fallback` when the call left
// errno at 0, so that a failure never ends with the exit code of success.
int Error_Number(int fallback);
// Makes a file call again as long as a signal interrupts it (EINTR); errno is
// cleared before each try, so a failure without a reason is seen as one.
template <typename Call>
auto Retry_Interrupted(Call call) {
  decltype(call()) result;
  do {
    errno = 0;
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}
// Closes through seam.files.close: false when it failed. On Linux the descriptor
// is gone whatever close reports, so EINTR is no failure and no retry.
bool Close_File(int fd);
// Closes a descriptor that a batch mode opened, without a report (what was
// written through it is flushed already), and forgets it (-1). Standard
// input is never closed: the import or their file from "-" is read there.
void Close_Quietly(int& fd);
// Reads through seam.files.read until `size` bytes are in or the file ends: the
// bytes read, or -1 with errno telling why.
ssize_t Read_Full(int fd, void* buffer, size_t size);
// Writes `size` bytes of `data` into the file at `at` through
// seam.files.pwrite, whatever the file's position: a write that stores part
// goes on with the rest, one cut short by a signal (EINTR) is made again, and
// only a call that then fails decides: 0, or its error number (EIO when it
// gives none; ENOSPC when it stores nothing, as a full disk does).
// `reached` is where the bytes written end (`at` when none were).
int Write_At(int fd, const void* data, size_t size, off_t at, off_t& reached);
// Writes the whole text to standard output or error without the console
// (Console::Write_All); false with errno on failure.
bool Write_Text(int fd, const Text& text);
// One line of a batch mode's report on standard error.
void Report(const Text& line);
// "1 record", "3 records".
Text Records_Word(int n);
// The exit code of a failed write or flush: a full disk (ENOSPC, EDQUOT)
// keeps the short write's number, 101; any other error is its own number
// (EFBIG: 27), and none at all is EIO.
int Write_Exit_Code(int error);

}  // namespace Records
