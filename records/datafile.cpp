// The data file: one record buffer, records read and written by number, and
// the runtime error report of every failed operation, for the caller to end
// the program with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "console/io.h"
#include "records/journal.h"
#include "records/output.h"
#include "records/record_set.h"
#include "records/records.h"

namespace Records {
namespace {

// The data file opened with `flags` (record_set.h: UpdateFlags for the
// editor, ReadFlags for the listing), again after a signal.
int Open_Data(const Text& name, int flags = UpdateFlags) {
  return Retry_Interrupted([&] { return Seam.Files.Open(name.c_str(), flags, 0); });
}

Failure Check_Record_Number(int16_t n, const char* location) {
  if (n < FirstRecord || n > LastRecord) return Runtime_Failure(Base::RecordRangeError, location);
  return {};
}

// Positions the data file at record n; a refusal is a failure.
Failure Seek_Record(int16_t n, const char* location) {
  errno = 0;
  const off_t at = static_cast<off_t>(n) * RecordSize;
  if (Seam.Files.Lseek(RecordFile.DataFile, at, SEEK_SET) != at)
    return Runtime_Failure(Error_Number(EIO), location);
  return {};
}

const char* File_Kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "not a plain file";
}

// A failure with its runtime error report and a line for standard error.
Failure Noted_Failure(int code, const char* location, const Text& note) {
  Failure f = Runtime_Failure(code, location);
  f.Note = note;
  return f;
}

// The open data file is a regular file: otherwise a failure.
Failure Check_Regular_Data_File(int fd) {
  // Records live at fixed places only in a regular file: a FIFO, a socket or
  // a device would take a store somewhere else, or nowhere.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Runtime_Failure(Error_Number(EIO), "OpenDataFile/fstat");
  if (!S_ISREG(st.st_mode))
    return Noted_Failure(Base::NotRegularFileError, "OpenDataFile/fstat",
                         "quilvermarch: \"" + Base::Printable_Text(RecordFile.DataFileName) +
                             "\": the data file is not a regular file (" + File_Kind(st.st_mode) +
                             ")");
  return {};
}

// The store's target is still the file the editor opened, under its name, and
// long enough to hold the record: otherwise a failure, and nothing is written.
Failure Check_Data_File(int16_t rec) {
  struct stat open_file {};
  if (::fstat(RecordFile.DataFile, &open_file) != 0)
    return Runtime_Failure(Error_Number(EIO), "Store/fstat");
  const Text name = "quilvermarch: \"" + Base::Printable_Text(RecordFile.DataFileName) + "\" ";
  const Text nothing = "; record " + std::to_string(rec) + " was not stored";
  struct stat named {};
  errno = 0;
  const bool found = ::stat(RecordFile.DataFileName.c_str(), &named) == 0;
  if (!found && errno != ENOENT) return Runtime_Failure(Error_Number(EIO), "Store/stat");
  if (open_file.st_nlink == 0 || !found)
    return Noted_Failure(Base::DataFileGoneError, "Store/check",
                         name + "was deleted or renamed while it was being edited" + nothing);
  if (!Same_File(named, open_file))
    return Noted_Failure(Base::DataFileGoneError, "Store/check",
                         name + "was replaced by another file while it was being edited" + nothing);
  const off_t end = static_cast<off_t>(rec + 1) * RecordSize;
  if (open_file.st_size < end)
    return Noted_Failure(Base::ShortReadError, "Store/check",
                         name + "was cut to " + std::to_string(open_file.st_size) +
                             " bytes while it was being edited, too short to hold the record" +
                             nothing);
  return {};
}

}  // namespace

RecordFileState RecordFile;

void Reset_Record_File() {
  // Descriptors that an ended run left open are let go without a report.
  if (RecordFile.DataFile >= 0) ::close(RecordFile.DataFile);
  if (RecordFile.Listing.Fd >= 0) ::close(RecordFile.Listing.Fd);
  RecordFile = RecordFileState{};
  Seam = FileSeam{};
  Reset_Journal_State();
}

Text Runtime_Error_Report(int code, const char* location) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", code);
  return Text("Runtime error ") + number + " at " + location + ".\r\n";
}

Failure Runtime_Failure(int code, const char* location) {
  return Failure{code, Runtime_Error_Report(code, location), ""};
}

bool Failed(const Failure& failure) {
  return failure.Code != 0;
}

bool FileExists(const Text& name, int& error, Failure& failure) {
  error = 0;
  failure = {};
  if (name.empty()) {
    error = ENOENT;
    return false;
  }
  const int fd = Open_Data(name);
  if (fd < 0) {
    error = Error_Number(ENOENT);
    return false;
  }
  if (!Close_File(fd)) failure = Runtime_Failure(Error_Number(EIO), "FileExists/close");
  return true;
}

Failure Open_Data_File() {
  // Never created, truncated or extended by opening.
  const int fd = Open_Data(RecordFile.DataFileName);
  if (fd < 0) return Runtime_Failure(Error_Number(ENOENT), "OpenDataFile/open");
  RecordFile.DataFile = fd;
  return Check_Regular_Data_File(fd);
}

Failure Open_Data_File_For_Reading() {
  const Text& name = RecordFile.DataFileName;
  const int fd = name.empty() ? -1 : Open_Data(name, ReadFlags);
  if (fd < 0) {
    const int error = name.empty() ? ENOENT : Error_Number(ENOENT);
    return Failure{Base::MissingFileExitCode, "", Missing_File_Note(error, false)};
  }
  RecordFile.DataFile = fd;
  return Check_Regular_Data_File(fd);
}

Failure Take_Editor_Lock() {
  pid_t holder = 0;
  const int error = Lock_Data_File(RecordFile.DataFile, holder);
  // A file system that keeps no locks (ENOLCK, EOPNOTSUPP) cannot show
  // another editor either: the editor then runs without the lock.
  if (error == EWOULDBLOCK)
    return Failure{Base::LockedExitCode, "", Locked_Report(RecordFile.DataFileName, holder)};
  return {};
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
  int code = Lock_Data_File(fd, holder) == EWOULDBLOCK ? Base::LockedExitCode : 0;
  if (code != 0) Write_Text(STDERR_FILENO, Locked_Report(name, holder) + "\n");
  // With the lock, an import cut short is put back before the screen starts.
  if (code == 0) code = Settle_Journal(fd, name, JournalPart::Recover);
  if (code == 0) return 0;
  RecordFile.DataFile = -1;
  ::close(fd);
  return code;
}

void Open_Standard_Descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    RecordFile.ClosedAtStart[fd] = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!RecordFile.ClosedAtStart[fd]) continue;
    // The lowest free descriptor: this one.
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

Failure LoadRecord(int16_t n) {
  if (Failure f = Check_Record_Number(n, "LoadRecord/record-number"); Failed(f)) return f;
  if (Failure f = Seek_Record(n, "LoadRecord/lseek"); Failed(f)) return f;
  // Straight into the record buffer; a short read is taken up until the
  // record is complete or the file ends.
  const ssize_t got = Read_Full(RecordFile.DataFile, &RecordFile.Record, RecordSize);
  if (got < 0) return Runtime_Failure(Error_Number(EIO), "LoadRecord/read");
  if (got < RecordSize) return Runtime_Failure(Base::ShortReadError, "LoadRecord/read");
  Sync_From_Record();
  return {};
}

Text Missing_File_Note(int error, bool writing) {
  return "quilvermarch: cannot open the data file \"" +
         Base::Printable_Text(RecordFile.DataFileName) + "\" for reading" +
         (writing ? " and writing: " : ": ") + std::strerror(error);
}

Failure Store(int16_t rec, int16_t extra) {
  if (Failure f = Check_Record_Number(rec, "Store/record-number"); Failed(f)) return f;
  if (Failure f = Check_Data_File(rec); Failed(f)) return f;
  RecordFile.Record.Extra = static_cast<uint8_t>(extra & 0xFF);
  Sync_To_Record();
  if (Failure f = Seek_Record(rec, "Store/lseek"); Failed(f)) return f;
  // A write that stores part of the record goes on with the rest; the call
  // that then fails decides.
  const int error =
      Console::Write_Whole(RecordFile.DataFile, &RecordFile.Record, RecordSize, Seam.Files.Write);
  if (error != 0) return Runtime_Failure(Write_Exit_Code(error), "Store/write");
  // On the disk before the next key: a store that returned is kept.
  const int r = Retry_Interrupted([] { return Seam.Files.Fdatasync(RecordFile.DataFile); });
  if (r != 0) return Runtime_Failure(Write_Exit_Code(Error_Number(EIO)), "Store/fdatasync");
  return {};
}

Failure Close_Data_File() {
  if (RecordFile.DataFile < 0) return {};
  const int fd = RecordFile.DataFile;
  RecordFile.DataFile = -1;
  if (!Close_File(fd)) return Runtime_Failure(Error_Number(EIO), "Shutdown/close");
  return {};
}

void Sync_From_Record() {
  RecordFile.PriceValue = Get_Int16(RecordFile.Record.Price);
  RecordFile.ProbValue = Get_Int16(RecordFile.Record.Prob);
}

void Sync_To_Record() {
  Put_Int16(RecordFile.Record.Price, RecordFile.PriceValue);
  Put_Int16(RecordFile.Record.Prob, RecordFile.ProbValue);
}

EditedRecord Keep_Edited_Record() {
  return EditedRecord{RecordFile.Record, RecordFile.PriceValue, RecordFile.ProbValue};
}

void Restore_Edited_Record(const EditedRecord& kept) {
  RecordFile.Record = kept.Record;
  RecordFile.PriceValue = kept.PriceValue;
  RecordFile.ProbValue = kept.ProbValue;
}

}  // namespace Records
