// The data file: one record buffer, records read and written by number, and
// the runtime error ending that every failed operation leads to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/io.h"
#include "records/journal.h"
#include "records/output.h"
#include "records/records.h"

namespace App {
namespace {

// The data file: never created, truncated or extended by opening; never the
// controlling terminal; a FIFO or a device does not make the open wait. The
// listing only reads it.
constexpr int DataFileFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int ReadDataFileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

int Sys_Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

// The data file opened with `flags`, again after a signal.
int Open_Data(const Text& name, int flags = DataFileFlags) {
  return Retry_Interrupted([&] { return seam.files.open(name.c_str(), flags, 0); });
}

void Check_Record_Number(int16_t n, const char* location) {
  if (n < FirstRecord || n > LastRecord) Runtime_Error(RecordRangeError, location);
}

// Positions the data file at record n; a refusal ends the program.
void Seek_Record(int16_t n, const char* location) {
  errno = 0;
  const off_t at = static_cast<off_t>(n) * RecordSize;
  if (seam.files.lseek(RecordFile.DataFile, at, SEEK_SET) != at)
    Runtime_Error(Error_Number(EIO), location);
}

const char* File_Kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "not a plain file";
}

// The open data file is a regular file: otherwise the program ends.
void Check_Regular_Data_File(int fd) {
  // Records live at fixed places only in a regular file: a FIFO, a socket or
  // a device would take a store somewhere else, or nowhere.
  struct stat st {};
  if (::fstat(fd, &st) != 0) Runtime_Error(Error_Number(EIO), "OpenDataFile/fstat");
  if (!S_ISREG(st.st_mode))
    End_Program(NotRegularFileError,
                Runtime_Error_Report(NotRegularFileError, "OpenDataFile/fstat"),
                "quilvermarch: \"" + Printable_Text(RecordFile.DataFileName) +
                    "\": the data file is not a regular file (" + File_Kind(st.st_mode) + ")");
}

// The store's target is still the file the editor opened, under its name, and
// long enough to hold the record: otherwise nothing is written.
void Check_Data_File(int16_t rec) {
  struct stat open_file {};
  if (::fstat(RecordFile.DataFile, &open_file) != 0)
    Runtime_Error(Error_Number(EIO), "Store/fstat");
  const Text name = "quilvermarch: \"" + Printable_Text(RecordFile.DataFileName) + "\" ";
  const Text nothing = "; record " + std::to_string(rec) + " was not stored";
  struct stat named {};
  errno = 0;
  const bool found = ::stat(RecordFile.DataFileName.c_str(), &named) == 0;
  if (!found && errno != ENOENT) Runtime_Error(Error_Number(EIO), "Store/stat");
  if (open_file.st_nlink == 0 || !found)
    End_Program(DataFileGoneError, Runtime_Error_Report(DataFileGoneError, "Store/check"),
                name + "was deleted or renamed while it was being edited" + nothing);
  if (named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino)
    End_Program(DataFileGoneError, Runtime_Error_Report(DataFileGoneError, "Store/check"),
                name + "was replaced by another file while it was being edited" + nothing);
  const off_t end = static_cast<off_t>(rec + 1) * RecordSize;
  if (open_file.st_size < end)
    End_Program(ShortReadError, Runtime_Error_Report(ShortReadError, "Store/check"),
                name + "was cut to " + std::to_string(open_file.st_size) +
                    " bytes while it was being edited, too short to hold the record" + nothing);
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
  return error == ENOSPC || error == EDQUOT ? ShortWriteError : error == 0 ? EIO : error;
}

RecordFileState RecordFile;

void Reset_Record_File() {
  // Descriptors that an ended run left open are let go without a report.
  if (RecordFile.DataFile >= 0) ::close(RecordFile.DataFile);
  if (RecordFile.Listing.fd >= 0) ::close(RecordFile.Listing.fd);
  RecordFile = RecordFileState{};
  seam = Seam{};
  Reset_Journal_State();
  Reset_Batch_State();
  Reset_Merge_State();
}

Text Runtime_Error_Report(int code, const char* location) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", code);
  return Text("Runtime error ") + number + " at " + location + ".\r\n";
}

void End_Program(int code, const Text& report, const Text& note) {
  // An output not yet renamed over its target is never left behind.
  Remove_Pending_Output();
  if (RecordFile.Screen_Mode) Console::Halt_Report(code, report, note);
  Write_Text(STDOUT_FILENO, report);
  if (!note.empty()) Write_Text(STDERR_FILENO, note + "\n");
  std::exit(code);
}

void Runtime_Error(int code, const char* location) {
  End_Program(code, Runtime_Error_Report(code, location), "");
}

void Write_Stdout(const Text& text, const char* location) {
  int error = 0;
  if (!Console::Stdout_Write(text.data(), text.size(), error))
    Runtime_Error(error != 0 ? error : EIO, location);
}

bool FileExists(const Text& name, int& error) {
  error = 0;
  if (name.empty()) {
    error = ENOENT;
    return false;
  }
  const int fd = Open_Data(name);
  if (fd < 0) {
    error = Error_Number(ENOENT);
    return false;
  }
  if (!Close_File(fd)) Runtime_Error(Error_Number(EIO), "FileExists/close");
  return true;
}

void Open_Data_File() {
  // Never created, truncated or extended by opening.
  const int fd = Open_Data(RecordFile.DataFileName);
  if (fd < 0) Runtime_Error(Error_Number(ENOENT), "OpenDataFile/open");
  RecordFile.DataFile = fd;
  Check_Regular_Data_File(fd);
}

bool Open_Data_File_For_Reading(int& error) {
  error = 0;
  const Text& name = RecordFile.DataFileName;
  const int fd = name.empty() ? -1 : Open_Data(name, ReadDataFileFlags);
  if (fd < 0) {
    error = name.empty() ? ENOENT : Error_Number(ENOENT);
    return false;
  }
  RecordFile.DataFile = fd;
  Check_Regular_Data_File(fd);
  return true;
}

void Take_Editor_Lock() {
  pid_t holder = 0;
  const int error = Lock_Data_File(RecordFile.DataFile, holder);
  // A file system that keeps no locks (ENOLCK, EOPNOTSUPP) cannot show
  // another editor either: the editor then runs without the lock.
  if (error == EWOULDBLOCK)
    End_Program(LockedExitCode, "", Locked_Report(RecordFile.DataFileName, holder));
}

int Claim_Data_File(const Text& name) {
  RecordFile.DataFileName = name;
  if (name.empty()) return 0;
  const int fd = Open_Data(name);
  if (fd < 0) return 0;  // the start-up test reports it
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);  // reported where the data file is opened
    return 0;
  }
  RecordFile.DataFile = fd;
  pid_t holder = 0;
  // Other failures of the lock: as at the open.
  int code = Lock_Data_File(fd, holder) == EWOULDBLOCK ? LockedExitCode : 0;
  if (code != 0) Write_Text(STDERR_FILENO, Locked_Report(name, holder) + "\n");
  // With the lock, an import cut short is put back before the screen starts.
  if (code == 0) code = Settle_Journal(fd, name, Journal_Part::Recover);
  if (code == 0) return 0;
  RecordFile.DataFile = -1;
  ::close(fd);
  return code;
}

void Open_Standard_Descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    RecordFile.Closed_At_Start[fd] = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!RecordFile.Closed_At_Start[fd]) continue;
    // The lowest free descriptor: this one.
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

void LoadRecord(int16_t n) {
  Check_Record_Number(n, "LoadRecord/record-number");
  Seek_Record(n, "LoadRecord/lseek");
  // Straight into the record buffer; a short read is taken up until the
  // record is complete or the file ends.
  const ssize_t got = Read_Full(RecordFile.DataFile, &RecordFile.Record, RecordSize);
  if (got < 0) Runtime_Error(Error_Number(EIO), "LoadRecord/read");
  if (got < RecordSize) Runtime_Error(ShortReadError, "LoadRecord/read");
  Sync_From_Record();
}

Text Missing_File_Note(int error, bool writing) {
  return "quilvermarch: cannot open the data file \"" + Printable_Text(RecordFile.DataFileName) +
         "\" for reading" + (writing ? " and writing: " : ": ") + std::strerror(error);
}

void Store(int16_t rec, int16_t extra) {
  Check_Record_Number(rec, "Store/record-number");
  Check_Data_File(rec);
  RecordFile.Record.Extra = static_cast<uint8_t>(extra & 0xFF);
  Sync_To_Record();
  Seek_Record(rec, "Store/lseek");
  const ssize_t w = Retry_Interrupted(
      [] { return seam.files.write(RecordFile.DataFile, &RecordFile.Record, RecordSize); });
  if (w < 0 && (errno == ENOSPC || errno == EDQUOT)) Runtime_Error(ShortWriteError, "Store/write");
  if (w < 0) Runtime_Error(Error_Number(EIO), "Store/write");
  if (w < RecordSize) Runtime_Error(ShortWriteError, "Store/write");
  // On the disk before the next key: a store that returned is kept.
  const int r = Retry_Interrupted([] { return seam.files.fdatasync(RecordFile.DataFile); });
  if (r != 0 && (errno == ENOSPC || errno == EDQUOT))
    Runtime_Error(ShortWriteError, "Store/fdatasync");
  if (r != 0) Runtime_Error(Error_Number(EIO), "Store/fdatasync");
}

void Close_Data_File() {
  if (RecordFile.DataFile < 0) return;
  const int fd = RecordFile.DataFile;
  RecordFile.DataFile = -1;
  if (!Close_File(fd)) Runtime_Error(Error_Number(EIO), "Shutdown/close");
}

void Sync_From_Record() {
  RecordFile.PriceValue = Get_Int16(RecordFile.Record.Price);
  RecordFile.ProbValue = Get_Int16(RecordFile.Record.Prob);
}

void Sync_To_Record() {
  Put_Int16(RecordFile.Record.Price, RecordFile.PriceValue);
  Put_Int16(RecordFile.Record.Prob, RecordFile.ProbValue);
}

Edited_Record Keep_Edited_Record() {
  return Edited_Record{RecordFile.Record, RecordFile.PriceValue, RecordFile.ProbValue};
}

void Restore_Edited_Record(const Edited_Record& kept) {
  RecordFile.Record = kept.record;
  RecordFile.PriceValue = kept.price;
  RecordFile.ProbValue = kept.prob;
}

}  // namespace App
