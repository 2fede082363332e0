// The data file: one record buffer, records read and written by number, and
// the runtime error ending that every failed operation leads to.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "console/console.h"

namespace App {
namespace {

int Sys_Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

// The number a failed call reports; never 0, so a failure never ends the
// program with the exit code of success.
int Error_Number(int fallback) {
  return errno != 0 ? errno : fallback;
}

// Writes all of `text` to a descriptor, for the endings without a screen.
void Write_All(int fd, const Text& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Check_Record_Number(int16_t n, const char* location) {
  if (n < FirstRecord || n > LastRecord) Runtime_Error(RecordRangeError, location);
}

// Positions the data file at record n; a refusal ends the program.
void Seek_Record(int16_t n, const char* location) {
  errno = 0;
  const off_t at = static_cast<off_t>(n) * RecordSize;
  if (Files.lseek(DataFile, at, SEEK_SET) != at) Runtime_Error(Error_Number(EIO), location);
}

}  // namespace

File_Ops System_File_Ops() {
  return File_Ops{Sys_Open, ::lseek, ::read, ::write, ::close};
}
File_Ops Files = System_File_Ops();

ItemRecord Record;
int16_t CurrentRec = 1;
int16_t LastLoadedRec = 0;
int16_t ExtraEdit = 0;
int16_t PriceValue = 0;
int16_t ProbValue = 0;
uint8_t SearchText[256];
Text DataFileName = "dalvex.dat";
int DataFile = -1;
int ExportFile = -1;
bool Screen_Mode = true;

void Reset_State() {
  // Descriptors that an ended run left open are let go without a report.
  if (DataFile >= 0) ::close(DataFile);
  if (ExportFile >= 0) ::close(ExportFile);
  DataFile = -1;
  ExportFile = -1;
  Files = System_File_Ops();
  std::memset(&Record, 0, sizeof Record);
  std::memset(SearchText, 0, sizeof SearchText);
  CurrentRec = 1;
  LastLoadedRec = 0;
  ExtraEdit = 0;
  PriceValue = 0;
  ProbValue = 0;
  DataFileName = "dalvex.dat";
  Screen_Mode = true;
}

Text Runtime_Error_Report(int code, const char* location) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", code);
  return Text("Runtime error ") + number + " at " + location + ".\r\n";
}

void End_Program(int code, const Text& report, const Text& note) {
  if (Screen_Mode) Console::Halt_Report(code, report, note);
  Write_All(STDOUT_FILENO, report);
  if (!note.empty()) Write_All(STDERR_FILENO, note + "\n");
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
  int fd;
  do {
    errno = 0;
    fd = Files.open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = Error_Number(ENOENT);
    return false;
  }
  errno = 0;
  if (Files.close(fd) != 0 && errno != EINTR) Runtime_Error(Error_Number(EIO), "FileExists/close");
  return true;
}

void Open_Data_File() {
  int fd;
  do {
    errno = 0;
    // Never created, truncated or extended by opening.
    fd = Files.open(DataFileName.c_str(), O_RDWR | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Runtime_Error(Error_Number(ENOENT), "OpenDataFile/open");
  DataFile = fd;
}

void LoadRecord(int16_t n) {
  Check_Record_Number(n, "LoadRecord/record-number");
  Seek_Record(n, "LoadRecord/lseek");
  // Straight into the record buffer; a short read is taken up until the
  // record is complete or the file ends.
  auto* bytes = reinterpret_cast<uint8_t*>(&Record);
  size_t got = 0;
  while (got < RecordSize) {
    errno = 0;
    ssize_t r = Files.read(DataFile, bytes + got, RecordSize - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Runtime_Error(Error_Number(EIO), "LoadRecord/read");
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  if (got < RecordSize) Runtime_Error(ShortReadError, "LoadRecord/read");
  Sync_From_Record();
}

void Store() {
  Check_Record_Number(CurrentRec, "Store/record-number");
  Record.Extra = static_cast<uint8_t>(ExtraEdit & 0xFF);
  Sync_To_Record();
  Seek_Record(CurrentRec, "Store/lseek");
  ssize_t w;
  do {
    errno = 0;
    w = Files.write(DataFile, &Record, RecordSize);
  } while (w < 0 && errno == EINTR);
  if (w < 0 && (errno == ENOSPC || errno == EDQUOT)) Runtime_Error(ShortWriteError, "Store/write");
  if (w < 0) Runtime_Error(Error_Number(EIO), "Store/write");
  if (w < RecordSize) Runtime_Error(ShortWriteError, "Store/write");
}

void Close_Data_File() {
  if (DataFile < 0) return;
  const int fd = DataFile;
  DataFile = -1;
  errno = 0;
  if (Files.close(fd) != 0 && errno != EINTR) Runtime_Error(Error_Number(EIO), "Shutdown/close");
}

void Sync_From_Record() {
  PriceValue = Get_Int16(Record.Price);
  ProbValue = Get_Int16(Record.Prob);
}

void Sync_To_Record() {
  Put_Int16(Record.Price, PriceValue);
  Put_Int16(Record.Prob, ProbValue);
}

}  // namespace App
