// A data file's records read whole, under its lock, after its journal.
#include "records/record_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "records/records.h"

namespace Records {

int Lock_Or_Report(int fd, const Text& name, DataLock kind) {
  pid_t holder = 0;
  const int locked = Lock_Data_File(fd, holder, kind);
  if (locked == EWOULDBLOCK) {
    Report(Locked_Report(name, holder));
    return Base::LockedExitCode;
  }
  if (locked != 0)
    Report("quilvermarch: cannot lock " + Base::Quoted(name) + ": " + std::strerror(locked));
  return locked;
}

int Read_Data_File(const Text& name, const char* what, int flags, DataLock lock,
                   JournalPart journal, int& fd, RecordSet& records) {
  fd = -1;
  if (name.empty()) errno = ENOENT;
  const int f = name.empty()
                    ? -1
                    : Retry_Interrupted([&] { return Seam.Files.Open(name.c_str(), flags, 0); });
  if (f < 0) {
    const int error = Error_Number(ENOENT);
    Report(Text("quilvermarch: cannot open ") + what + " " + Base::Quoted(name) + ": " +
           std::strerror(error));
    return Base::MissingFileExitCode;
  }
  fd = f;
  struct stat st {};
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    Report("quilvermarch: " + Base::Quoted(name) + ": " + what + " is not a regular file");
    Close_Quietly(fd);
    return Base::NotRegularFileError;
  }
  // The lock comes before the records are read: what is checked is what no
  // editor can change any more.
  const int locked = Lock_Or_Report(f, name, lock);
  if (locked != 0) {
    Close_Quietly(fd);
    return locked;
  }
  const int settled = Settle_Journal(f, name, journal);
  if (settled != 0) {
    Close_Quietly(fd);
    return settled;
  }
  // The records lie one after the other in the file as in the set: one read
  // takes them all.
  constexpr off_t first_at = static_cast<off_t>(FirstRecord) * RecordSize;
  constexpr size_t all = static_cast<size_t>(LastRecord - FirstRecord + 1) * RecordSize;
  static_assert(sizeof(ItemRecord) == RecordSize);
  errno = 0;
  const ssize_t got = Seam.Files.Lseek(f, first_at, SEEK_SET) == first_at
                          ? Read_Full(f, &records[FirstRecord], all)
                          : -1;
  if (got < 0) {
    const int error = Error_Number(EIO);
    Report("quilvermarch: cannot read " + Base::Quoted(name) + ": " + std::strerror(error));
    Close_Quietly(fd);
    return error;
  }
  if (static_cast<size_t>(got) < all) {
    const int beyond = FirstRecord + static_cast<int>(got / RecordSize);
    Report("quilvermarch: " + Base::Quoted(name) + " holds " + std::to_string(st.st_size) +
           " bytes: record " + std::to_string(beyond) + " lies beyond its end (200 records need " +
           std::to_string((LastRecord + 1) * RecordSize) + ")");
    Close_Quietly(fd);
    return Base::ShortReadError;
  }
  return 0;
}

}  // namespace Records
