// The program's trace: opened beside none of the files it must keep, and the
// file operations written into it as they are made.
#include "records/trace_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "console/trace.h"
#include "records/journal.h"

namespace Records {
namespace {

// What seam.files did before it traced; the traced calls go on to these.
File_Ops untraced = System_File_Ops();

// A null name is shown as an empty pair of quotes.
Text Traced_Name(const char* name) {
  Text t = "\"";
  if (name) Console::Trace::Escape(t, name, std::strlen(name));
  return t + "\"";
}

Text Fd(int fd) {
  return " fd " + std::to_string(fd);
}

// " = 3", or " = -1 errno 2 (No such file or directory)".
Text Result(long long r, int error) {
  Text t = " = " + std::to_string(r);
  // The error number is shown for a negative result alone; after a success errno means nothing.
  if (r < 0) t += " errno " + std::to_string(error) + " (" + std::strerror(error) + ")";
  return t;
}

// The flags as a line of the trace shows them, in the order of the table below: ReadFlags becomes
// O_RDONLY|O_NONBLOCK|O_NOCTTY|O_CLOEXEC.
Text Open_Flags(int flags) {
  struct Flag {
    int bit;
    const char* name;
  };
  constexpr Flag Flags[] = {
      {O_CREAT, "O_CREAT"},       {O_EXCL, "O_EXCL"},         {O_TRUNC, "O_TRUNC"},
      {O_APPEND, "O_APPEND"},     {O_NONBLOCK, "O_NONBLOCK"}, {O_NOCTTY, "O_NOCTTY"},
      {O_NOFOLLOW, "O_NOFOLLOW"}, {O_CLOEXEC, "O_CLOEXEC"},   {O_DIRECTORY, "O_DIRECTORY"},
  };
  // The access mode is a value under a mask, not a bit of its own, so it is compared whole and
  // taken out before the flags are tested.
  const int access = flags & O_ACCMODE;
  Text t = access == O_RDONLY ? "O_RDONLY" : access == O_WRONLY ? "O_WRONLY" : "O_RDWR";
  int rest = flags & ~O_ACCMODE;
  for (const Flag& f : Flags)
    if ((rest & f.bit) == f.bit) {
      t += "|" + Text(f.name);
      // Each flag named is taken out, so what remains has no name here and is shown in hexadecimal
      // instead of being lost.
      rest &= ~f.bit;
    }
  if (rest != 0)
    t += "|0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(rest));
      return Text(hex);
    }();
  return t;
}

// The line of one call; errno stays as the call left it.
void Note(const Text& call, long long result, int error) {
  Console::Trace::Line("file", call + Result(result, error));
  // Writing the trace line may itself change errno, and callers read it after a failed call, as
  // Read_Data_File does after lseek; without this, tracing could change the error they report.
  errno = error;
}

// The pattern of all the traced calls: the real operation first, errno saved before any text is
// built, then the line, then the result handed on unchanged.
int Traced_Open(const char* path, int flags, mode_t mode) {
  const int r = untraced.open(path, flags, mode);
  const int e = errno;
  Text call = "open " + Traced_Name(path) + " " + Open_Flags(flags);
  // The mode matters when the call may create the file, so it is left out otherwise.
  if (flags & O_CREAT) {
    char m[16];
    std::snprintf(m, sizeof m, " mode 0%o", static_cast<unsigned>(mode));
    call += m;
  }
  Note(call, r, e);
  return r;
}

off_t Traced_Lseek(int fd, off_t offset, int whence) {
  const off_t r = untraced.lseek(fd, offset, whence);
  const int e = errno;
  const char* from = whence == SEEK_SET ? "SEEK_SET" : whence == SEEK_CUR ? "SEEK_CUR" : "SEEK_END";
  Note("lseek" + Fd(fd) + " " + std::to_string(offset) + " " + from, r, e);
  return r;
}

// Shows the count asked for beside the count returned, so a short read can be seen; the bytes
// themselves are not traced.
ssize_t Traced_Read(int fd, void* buffer, size_t count) {
  const ssize_t r = untraced.read(fd, buffer, count);
  const int e = errno;
  Note("read" + Fd(fd) + " count " + std::to_string(count), r, e);
  return r;
}

ssize_t Traced_Write(int fd, const void* buffer, size_t count) {
  const ssize_t r = untraced.write(fd, buffer, count);
  const int e = errno;
  Note("write" + Fd(fd) + " count " + std::to_string(count), r, e);
  return r;
}

// The line is written after the call, so it can carry the result of the close.
int Traced_Close(int fd) {
  const int r = untraced.close(fd);
  const int e = errno;
  Note("close" + Fd(fd), r, e);
  return r;
}

int Traced_Fdatasync(int fd) {
  const int r = untraced.fdatasync(fd);
  const int e = errno;
  Note("fdatasync" + Fd(fd), r, e);
  return r;
}

int Traced_Fsync(int fd) {
  const int r = untraced.fsync(fd);
  const int e = errno;
  Note("fsync" + Fd(fd), r, e);
  return r;
}

int Traced_Rename(const char* from, const char* to) {
  const int r = untraced.rename(from, to);
  const int e = errno;
  Note("rename " + Traced_Name(from) + " " + Traced_Name(to), r, e);
  return r;
}

int Traced_Fstat(int fd, struct stat* st) {
  const int r = untraced.fstat(fd, st);
  const int e = errno;
  Text call = "fstat" + Fd(fd);
  // `st` is filled by a successful call alone, so a failed one shows no size.
  if (r == 0) call += " size " + std::to_string(st->st_size);
  Note(call, r, e);
  return r;
}

ssize_t Traced_Readlink(const char* path, char* buffer, size_t size) {
  const ssize_t r = untraced.readlink(path, buffer, size);
  const int e = errno;
  Text call = "readlink " + Traced_Name(path);
  if (r >= 0) {
    call += " -> \"";
    // readlink puts no zero byte at the end, so the length comes from its result, and after a
    // failure the buffer is not looked at.
    Console::Trace::Escape(call, buffer, static_cast<size_t>(r));
    call += "\"";
  }
  Note(call, r, e);
  return r;
}

int Traced_Unlink(const char* path) {
  const int r = untraced.unlink(path);
  const int e = errno;
  Note("unlink " + Traced_Name(path), r, e);
  return r;
}

// The offset is part of the line because pwrite takes its own place in the file: no lseek line
// before it tells where the bytes went.
ssize_t Traced_Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  const ssize_t r = untraced.pwrite(fd, buffer, count, offset);
  const int e = errno;
  Note("pwrite" + Fd(fd) + " count " + std::to_string(count) + " at " + std::to_string(offset), r,
       e);
  return r;
}

int Traced_Rename_Noreplace(const char* from, const char* to) {
  const int r = untraced.rename_noreplace(from, to);
  const int e = errno;
  Note("rename_noreplace " + Traced_Name(from) + " " + Traced_Name(to), r, e);
  return r;
}

// True when `name` leads to the file of `a`.
bool Named_File(const struct stat& a, const char* name) {
  struct stat b {};
  // Compares the files, not the spelling of their names: stat follows symbolic links, and a hard
  // link matches as well. A name that leads nowhere matches nothing.
  return ::stat(name, &b) == 0 && Same_File(a, b);
}

// seam.files made to trace every call with its result, around what seam.files was.
void Trace_File_Operations() {
  // Saved before it is replaced, and seam.files must not be traced already: wrapped a second time,
  // each traced call would go on to itself without end.
  untraced = seam.files;
  // Filled by position, so the order must be that of the members of File_Ops. Close, fdatasync and
  // fsync share one signature, as do the two renames; exchanging them would still compile.
  seam.files = File_Ops{Traced_Open,
                        Traced_Lseek,
                        Traced_Read,
                        Traced_Write,
                        Traced_Close,
                        Traced_Fdatasync,
                        Traced_Fsync,
                        Traced_Rename,
                        Traced_Fstat,
                        Traced_Readlink,
                        Traced_Unlink,
                        Traced_Pwrite,
                        Traced_Rename_Noreplace};
}

}  // namespace

// The first name in `guarded` is taken as the data file, so callers must put it there. With an
// empty list, or when Journal_Path gives no path, the list comes back without additions.
std::vector<GuardedName> With_Journal_Names(std::span<const GuardedName> guarded) {
  std::vector<GuardedName> files(guarded.begin(), guarded.end());
  std::string journal;
  if (!files.empty() && Journal_Path(files.front().Name, journal)) {
    files.push_back({journal, "the data file's journal"});
    files.push_back({journal + JournalNewSuffix, "the data file's journal"});
  }
  return files;
}

// Returns 0 to go on, with or without a trace: no path, an empty one and a trace that cannot be
// opened all leave the file operations as they were. The one other result is SameFileError, when
// the trace turns out to be a guarded file.
int Start_Trace(const char* path, std::span<const GuardedName> guarded) {
  if (path == nullptr || *path == '\0') return 0;
  const Text shown = Base::Printable_Text(path);
  bool created = false;
  const int fd = Console::Trace::Open(path, created);
  if (fd < 0) {
    Write_Text(STDERR_FILENO, Text("quilvermarch: cannot write the trace ") + TraceVariable +
                                  "=\"" + shown + "\": " + std::strerror(errno) +
                                  "; going on without it\n");
    return 0;
  }
  // The files the trace must never be, by any name: compared once it is
  // open, so that a trace just made where the journal would be is seen too.
  const std::vector<GuardedName> files = With_Journal_Names(guarded);
  struct stat trace {};
  const bool known = ::fstat(fd, &trace) == 0;
  for (const GuardedName& g : files) {
    if (!known || g.Name.empty() || !Named_File(trace, g.Name.c_str())) continue;
    ::close(fd);
    // Removed only when Open has just made it; a file that was there before is the guarded file
    // itself and must stay.
    if (created) ::unlink(path);
    Write_Text(STDERR_FILENO, Text("quilvermarch: the trace ") + TraceVariable + "=\"" + shown +
                                  "\" is " + g.What + " \"" + Base::Printable_Text(g.Name) +
                                  "\"; tracing there would write into it, so nothing was done\n");
    return Base::SameFileError;
  }
  // The descriptor is handed over before the operations are wrapped, so that the first traced call
  // finds a trace to write to. QV_VERSION must be a string literal, as it is joined to the text
  // before it.
  Console::Trace::Begin(fd, "quilvermarch " QV_VERSION);
  Trace_File_Operations();
  return 0;
}

}  // namespace Records
