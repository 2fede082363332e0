// The file work the batch modes that read tables share: the import file
// read whole, the import's report of a table's errors and of the columns
// left out, and a whole output written to standard output. The import and
// the merge use them alike, so that both read and refuse as one.
#include "cli/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "cli/workbook_link.h"
#include "records/output.h"
#include "records/record_set.h"
#include "records/records.h"

namespace Cli {

using Records::Close_Quietly;
using Records::Error_Number;
using Records::RecordFile;
using Records::Report;
using Records::Retry_Interrupted;
using Records::Write_Exit_Code;
using Records::Write_Text;
using Tables::IgnoredColumns;
using Tables::ImportLimit;
using Tables::ImportPlan;
using Tables::Table_Error_Text;
using Tables::TableError;
using Tables::TableErrors;
using Tables::TableFormat;

Text Import_Name(const Text& name) {
  return name == "-" ? Text("standard input") : Base::Quoted(name);
}

int Read_Limited(int fd, std::string& bytes, bool& more) {
  more = false;
  // A file of known size is read into one block of that size: no copy of it
  // is made while it grows.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(std::min(static_cast<size_t>(st.st_size), ImportLimit) + 1);
  char buffer[65536];
  while (bytes.size() <= ImportLimit) {
    const size_t room = ImportLimit + 1 - bytes.size();  // one byte past the limit tells
    const ssize_t r =
        Retry_Interrupted([&] { return ::read(fd, buffer, std::min(sizeof buffer, room)); });
    if (r < 0) return Error_Number(EIO);
    if (r == 0) return 0;
    bytes.append(buffer, static_cast<size_t>(r));
  }
  more = true;
  return 0;
}

void Report_Too_Large(const std::string& name, const char* done) {
  Report("quilvermarch: " + Import_Name(name) +
         ": more than 16 MiB, far more than a table of 200 records; nothing was " + done);
}

int Read_Import_File(const std::string& name, std::string& input) {
  // Standard input closed at the start is /dev/null now, which reads as an
  // empty table: that would report a success.
  if (name == "-" && RecordFile.ClosedAtStart[STDIN_FILENO]) {
    Report("quilvermarch: cannot read the import file \"-\": " + Text(std::strerror(EBADF)) +
           " (standard input was closed when the program started); nothing was imported");
    return Base::ImportFileExitCode;
  }
  int fd = STDIN_FILENO;
  // Not through Files: the import file is the user's, not one of ours.
  if (name != "-" && !WorkbookModes.InputOnStdin)
    fd =
        Retry_Interrupted([&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0); });
  int error = fd < 0 ? Error_Number(ENOENT) : 0;
  bool more = false;
  if (error == 0) error = Read_Limited(fd, input, more);
  Close_Quietly(fd);
  if (more) {
    Report_Too_Large(name, "imported");
    return Base::DataErrorExitCode;
  }
  if (error != 0) {
    Report("quilvermarch: cannot read " +
           (name == "-" ? Text("standard input") : "the import file " + Base::Quoted(name)) + ": " +
           std::strerror(error));
    return Base::ImportFileExitCode;
  }
  return 0;
}

void Report_Errors(const std::string& import_file, const std::string& data_file,
                   const TableErrors& errors) {
  const Text shown = import_file == "-" ? Text("standard input") : import_file;
  for (const TableError& e : errors.First) Report(Table_Error_Text(shown, e));
  const size_t more = errors.Count - errors.First.size();
  const Text how_many =
      more == 0 ? std::to_string(errors.Count) + (errors.Count == 1 ? " error" : " errors")
                : std::to_string(more) + (more == 1 ? " more error, " : " more errors, ") +
                      std::to_string(errors.Count) + " in all";
  Report("quilvermarch: " + Import_Name(import_file) + ": " + how_many + "; " +
         Base::Quoted(data_file) + " was not changed");
}

namespace {

// A column or a key, as the table's format names it.
const char* Column_Word(TableFormat format) {
  return format == TableFormat::Jsonl ? "key" : "column";
}

}  // namespace

void Report_Absent_Ignored(const Text& import_file, TableFormat format, const ImportPlan& plan) {
  if (!plan.Errors.Empty() && plan.Errors.First.front().Line == 0) return;
  const IgnoredColumns& ignored = plan.Ignored;
  for (size_t i = 0; i < ignored.Names.size(); ++i)
    if (!ignored.Held[i])
      Report("quilvermarch: " + Import_Name(import_file) + ": no " + Column_Word(format) + " " +
             Base::Quoted(ignored.Names[i]) + " to leave out (--ignore-columns)");
}

Text Left_Out_Text(TableFormat format, const ImportPlan& plan) {
  Text names;
  size_t count = 0;
  for (size_t i = 0; i < plan.Ignored.Names.size(); ++i) {
    if (!plan.Ignored.Held[i]) continue;
    names += (count++ == 0 ? "" : ", ") + Base::Quoted(plan.Ignored.Names[i]);
  }
  if (count == 0) return "";
  return Text("; the ") + Column_Word(format) + (count == 1 ? " " : "s ") + names +
         (count == 1 ? " was" : " were") + " left out";
}

int Read_Written_Data_File(const Options& o, int& fd, Records::RecordSet& records) {
  using Records::DataLock;
  using Records::JournalPart;
  return o.DryRun ? Records::Read_Data_File(o.DataFile, "the data file", Records::ReadFlags,
                                            DataLock::Shared, JournalPart::Refuse, fd, records)
                  : Records::Read_Data_File(o.DataFile, "the data file", Records::UpdateFlags,
                                            DataLock::Exclusive, JournalPart::Recover, fd, records);
}

int Plan_Table(const Options& o, const Text& file, const std::string& input, TableFormat format,
               const Records::RecordSet& over, ImportPlan& plan) {
  plan.AcceptConversions = o.AcceptConversions;
  plan.Exact = o.Exact;
  plan.Ignored.Names = o.IgnoreColumns;
  if (format == TableFormat::Xlsx)
    WorkbookModes.Plan(input, over, plan);
  else
    Tables::Plan_Import(input, format, over, plan);
  Report_Absent_Ignored(file, format, plan);
  if (plan.Errors.Empty()) return 0;
  Report_Errors(file, o.DataFile, plan.Errors);
  return Base::DataErrorExitCode;
}

Text Record_List(const Records::RecordFlags& changed) {
  Text list;
  for (int n = Records::FirstRecord; n <= Records::LastRecord; ++n) {
    if (!changed[n]) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(n);
  }
  return list;
}

int Write_Standard_Output(const std::string& bytes) {
  // Standard output closed at the start is /dev/null now: the output would
  // be lost without a word.
  const Text failed = "quilvermarch: cannot write standard output: ";
  if (RecordFile.ClosedAtStart[STDOUT_FILENO]) {
    Report(failed + std::strerror(EBADF) + " (it was closed when the program started)");
    return Write_Exit_Code(EBADF);
  }
  if (Write_Text(STDOUT_FILENO, bytes)) return 0;
  const int error = Error_Number(EIO);
  Report(failed + std::strerror(error));
  return Write_Exit_Code(error);
}

}  // namespace Cli
