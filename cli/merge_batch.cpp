// The merge as a batch mode: their file (a data file, or a table of their
// changes over the base) put onto the data file field by field, and written
// as the import writes: under the editor's lock, through the journal, with a
// summary on standard error. The base and their file are only read, under a
// shared lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/exit_codes.h"
#include "base/printable.h"
#include "cli/batch.h"
#include "cli/modes.h"
#include "cli/workbook_link.h"
#include "records/item_fields.h"
#include "records/journal.h"
#include "records/output.h"
#include "records/record_set.h"
#include "records/records.h"
#include "tables/merge.h"
#include "tables/table.h"

namespace Cli {

using Records::Close_Quietly;
using Records::DataLock;
using Records::Error_Number;
using Records::FirstRecord;
using Records::Guard_Signals_With_Outputs;
using Records::Journaled_Write;
using Records::JournalPart;
using Records::LastRecord;
using Records::Lock_Or_Report;
using Records::Read_Data_File;
using Records::Read_Full;
using Records::ReadFlags;
using Records::Records_Word;
using Records::RecordSet;
using Records::RecordSize;
using Records::Report;
using Records::Retry_Interrupted;
using Records::Same_File;
using Records::Seam;
using Records::Settle_Journal;
using Tables::Change_Lines;
using Tables::Conflict_Text;
using Tables::Detect_Format;
using Tables::ImportPlan;
using Tables::Is_Table;
using Tables::MergeConflict;
using Tables::MergePlan;
using Tables::MergeSide;
using Tables::Plan_Merge;
using Tables::ShownErrors;
using Tables::TableFormat;

namespace {

// Where records 1 to 200 end: record 0 lies before them, the bytes that
// the merge never writes after them.
constexpr size_t RecordsEnd = static_cast<size_t>(LastRecord + 1) * RecordSize;

// Their file as it was read: its bytes (a table whole; a data file's first
// ImportLimit bytes and one more, the rest still to be read from `Fd`).
struct TheirFileRead {
  std::string Bytes;
  int Fd = -1;  // open while it is read; holds the shared lock of a data file
  bool Regular = false;
  bool More = false;  // the file goes on after `Bytes`
  bool Table = false;
  TableFormat Format{};
};

// The merge's one state, a few hundred kilobytes kept off the stack: the
// three sides' records, the table of their changes, the plan and the files
// being read. Each run fills what it reads before using it;
// Reset_Merge_State puts it back.
struct MergeState {
  RecordSet OurRecords, BaseRecords, TheirRecords;
  ImportPlan Table;  // a table THEIRS, read over the base
  MergePlan Plan;
  TheirFileRead TheirFile;
  int Data = -1, BaseFd = -1;
};
MergeState Merge;

void Close_All() {
  Close_Quietly(Merge.Data);
  Close_Quietly(Merge.BaseFd);
  Close_Quietly(Merge.TheirFile.Fd);
}

// Their file as the conflicts name it: "standard input" for "-".
Text Their_Name(const Text& name) {
  return name == "-" ? Text("standard input") : Base::Printable_Text(name);
}

// Their file or the base must not be the data file under any name: the
// merge reads them beside it. 0, or SameFileError after the report.
int Refuse_Data_File(const struct stat& st, const Text& name, const char* what,
                     const Text& data_file) {
  struct stat data {};
  if (::stat(data_file.c_str(), &data) != 0 || !Same_File(st, data)) return 0;
  Report("quilvermarch: " + Text(what) + " " + Base::Quoted(name) + " is the data file " +
         Base::Quoted(data_file) +
         " (the same file, by any name); the merge reads it beside the data file, so nothing "
         "was done");
  return Base::SameFileError;
}

// Opens their file (not through the seam: it is the user's, as the import
// file is), refuses it when it is the data file, takes the shared lock on a
// regular file, and reads its head. Standard input ("-", or the workbook
// the program that ran this one handed on) is a table, read whole. 0, or
// the exit code after the report.
int Open_Their_File(const Options& o, TheirFileRead& t) {
  const Text& name = o.MergeFile;
  if (name == "-" || WorkbookModes.InputOnStdin) {
    struct stat st {};
    const int code = Read_Import_File(name, t.Bytes);
    if (code != 0) return code;
    t.Table = true;
    return ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)
               ? Refuse_Data_File(st, name, "their file", o.DataFile)
               : 0;
  }
  t.Fd = Retry_Interrupted([&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (t.Fd < 0) {
    const int error = Error_Number(ENOENT);
    Report("quilvermarch: cannot read their file " + Base::Quoted(name) + ": " +
           std::strerror(error));
    return Base::ImportFileExitCode;
  }
  struct stat st {};
  if (::fstat(t.Fd, &st) != 0) st = {};
  t.Regular = S_ISREG(st.st_mode);
  if (t.Regular) {
    const int same = Refuse_Data_File(st, name, "their file", o.DataFile);
    if (same != 0) return same;
    const int locked = Lock_Or_Report(t.Fd, name, DataLock::Shared);
    if (locked != 0) return locked;
  }
  const int error = Read_Limited(t.Fd, t.Bytes, t.More);
  if (error != 0) {
    Report("quilvermarch: cannot read their file " + Base::Quoted(name) + ": " +
           std::strerror(error));
    return Base::ImportFileExitCode;
  }
  return 0;
}

// A usage error found once their file is known.
int Usage_Error(const Text& message) {
  Report("quilvermarch: " + message + "\nTry 'quilvermarch --help' for more information.");
  return Base::UsageExitCode;
}

// Their file as a data file: no journal beside it, records 1 to 200 whole,
// and the values compared and taken byte for byte. 0, or the exit code
// after the report.
int Take_Their_Data_File(const Options& o, TheirFileRead& t, RecordSet& theirs) {
  const Text& name = o.MergeFile;
  // The options of a table's reading mean nothing here.
  if (o.Exact || o.AcceptConversions || o.IgnoreColumnsGiven)
    return Usage_Error(Base::Quoted(name) +
                       " is a data file, whose values the merge takes byte for byte; " +
                       (o.Exact               ? "--exact"
                        : o.AcceptConversions ? "--accept-conversions"
                                              : "--ignore-columns") +
                       " goes with a table");
  if (t.Regular) {
    // Whatever lies under the journal's names refuses the merge (205, 206).
    const int settled = Settle_Journal(t.Fd, name, JournalPart::Refuse);
    if (settled != 0) return settled;
  }
  if (t.Bytes.size() < RecordsEnd) {
    const int beyond = static_cast<int>(t.Bytes.size() / RecordSize);
    Report("quilvermarch: " + Base::Quoted(name) +
           " is no table (a workbook, JSON, or CSV whose header names Rec) and holds " +
           std::to_string(t.Bytes.size()) + " bytes, too few for a data file: record " +
           std::to_string(std::max(beyond, FirstRecord)) +
           " lies beyond its end (200 records need " + std::to_string(RecordsEnd) + ")");
    return Base::ShortReadError;
  }
  std::memcpy(&theirs[FirstRecord], t.Bytes.data() + RecordSize, RecordsEnd - RecordSize);
  return 0;
}

// Fills `buffer` from their file's bytes after `at`, then from the rest of
// the file: the bytes put there, or -1 with errno.
ssize_t Their_Bytes(TheirFileRead& t, size_t& at, char* buffer, size_t size) {
  size_t got = 0;
  if (at < t.Bytes.size()) {
    got = std::min(size, t.Bytes.size() - at);
    std::memcpy(buffer, t.Bytes.data() + at, got);
    at += got;
  }
  while (got < size && t.More) {
    const ssize_t r = Retry_Interrupted([&] { return ::read(t.Fd, buffer + got, size - got); });
    if (r < 0) return -1;
    if (r == 0) t.More = false;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Whether the base and their file differ in record 0 and after record 200,
// the bytes a merge never writes. 0, or the system's error number.
int Compare_Outside(int base_fd, TheirFileRead& t, bool& record0, bool& tail) {
  char ours[65536], theirs[65536];
  errno = 0;
  if (Seam.Files.Lseek(base_fd, 0, SEEK_SET) != 0 || Read_Full(base_fd, ours, RecordSize) < 0)
    return Error_Number(EIO);
  record0 = std::memcmp(ours, t.Bytes.data(), RecordSize) != 0;
  tail = false;
  constexpr off_t tail_at = static_cast<off_t>(RecordsEnd);
  if (Seam.Files.Lseek(base_fd, tail_at, SEEK_SET) != tail_at) return Error_Number(EIO);
  size_t at = RecordsEnd;
  for (;;) {
    const ssize_t a = Read_Full(base_fd, ours, sizeof ours);
    const ssize_t b = a < 0 ? 0 : Their_Bytes(t, at, theirs, sizeof theirs);
    if (a < 0 || b < 0) return Error_Number(EIO);
    if (a != b || std::memcmp(ours, theirs, static_cast<size_t>(a)) != 0) {
      tail = true;
      return 0;
    }
    if (a == 0) return 0;
  }
}

// The notice of what their file changed where the merge never writes.
int Tell_Outside(const Options& o, TheirFileRead& t) {
  bool record0 = false, tail = false;
  const int error = Compare_Outside(Merge.BaseFd, t, record0, tail);
  if (error != 0) {
    Report("quilvermarch: cannot compare " + Base::Quoted(o.MergeFile) + " with " +
           Base::Quoted(o.BaseFile) + ": " + std::strerror(error));
    return error;
  }
  if (!record0 && !tail) return 0;
  const Text where = record0 && tail ? "record 0 and the bytes after record 200"
                     : record0       ? "record 0"
                                     : "the bytes after record 200";
  Report("quilvermarch: " + Base::Quoted(o.MergeFile) + " differs from " +
         Base::Quoted(o.BaseFile) + " in " + where +
         ", which a merge never writes; they are left as " + Base::Quoted(o.DataFile) +
         " has them");
  return 0;
}

// Their table over the base: the base with the table's values, checked as
// the import checks them but against the base. 0, or the exit code after
// the report.
int Take_Their_Table(const Options& o, const TheirFileRead& t, RecordSet& theirs) {
  const int code = Plan_Table(o, o.MergeFile, t.Bytes, t.Format, Merge.BaseRecords, Merge.Table);
  if (code != 0) return code;
  theirs = Merge.Table.Records;
  return 0;
}

// The place of a conflict in their file: "mod.dat: ", "mod.csv:7: ".
Text Conflict_Place(const Options& o, const MergeConflict& c) {
  const Text file = Their_Name(o.MergeFile) + ":";
  if (!Merge.TheirFile.Table) return file + " ";
  return file + std::to_string(Merge.Table.Lines[c.Rec]) + ": ";
}

Text Conflict_Line(const Options& o, const MergeConflict& c) {
  return Conflict_Place(o, c) +
         Conflict_Text(Merge.BaseRecords, Merge.OurRecords, Merge.TheirRecords, c);
}

// The conflicts nobody settled: the first ShownErrors of them, then how
// many there are; the merge writes nothing.
void Report_Conflicts(const Options& o) {
  const std::vector<MergeConflict>& all = Merge.Plan.Conflicts;
  const size_t shown = std::min(all.size(), ShownErrors);
  for (size_t i = 0; i < shown; ++i) Report(Conflict_Line(o, all[i]));
  const size_t more = all.size() - shown;
  const auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
  };
  const Text how_many = more == 0 ? count(all.size(), " conflict", " conflicts")
                                  : count(more, " more conflict, ", " more conflicts, ") +
                                        std::to_string(all.size()) + " in all";
  Report("quilvermarch: " + Import_Name(o.MergeFile) + ": " + how_many + "; " +
         Base::Quoted(o.DataFile) +
         " was not changed (--prefer=ours or --prefer=theirs settles every conflict)");
}

const char* Side(MergeSide p) {
  return p == MergeSide::Ours ? "ours" : "theirs";
}

// Each conflict that --prefer settled, with the side it was settled for.
void Tell_Settled(const Options& o) {
  for (const MergeConflict& c : Merge.Plan.Conflicts)
    Report(Conflict_Line(o, c) + ": settled for " + Side(Merge.Plan.Prefer));
}

// "12 fields of 5 records taken from "mod.dat": 1, 5, 7; 2 conflicts
// settled for theirs".
Text Summary(const Options& o, bool dry_run) {
  const MergePlan& plan = Merge.Plan;
  const int n = plan.FieldsTaken;
  Text line = "quilvermarch: " + Base::Quoted(o.DataFile) + ": ";
  line += n == 0 ? Text("no field")
                 : std::to_string(n) + (n == 1 ? " field" : " fields") + " of " +
                       Records_Word(plan.Changed_Count());
  line += Text(dry_run ? " would be taken" : " taken") + " from " + Import_Name(o.MergeFile);
  const Text list = Record_List(plan.Changed);
  if (!list.empty()) line += ": " + list;
  if (Merge.TheirFile.Table) line += Left_Out_Text(Merge.TheirFile.Format, Merge.Table);
  const size_t settled = plan.Conflicts.size();
  if (settled > 0)
    line += "; " + std::to_string(settled) + (settled == 1 ? " conflict" : " conflicts") +
            " settled for " + Side(plan.Prefer);
  return line + (dry_run ? " (dry run: nothing was written)" : "");
}

// The data file and the base, once their file is read. 0, or the exit code
// after the report.
int Read_Ours_And_Base(const Options& o) {
  int code = Read_Written_Data_File(o, Merge.Data, Merge.OurRecords);
  if (code != 0) return code;
  struct stat base {};
  if (::stat(o.BaseFile.c_str(), &base) == 0) {
    code = Refuse_Data_File(base, o.BaseFile, "the base file", o.DataFile);
    if (code != 0) return code;
  }
  code = Read_Data_File(o.BaseFile, "the base file", ReadFlags, DataLock::Shared,
                        JournalPart::Refuse, Merge.BaseFd, Merge.BaseRecords);
  // The base is an input, as their file is.
  return code == Base::MissingFileExitCode ? Base::ImportFileExitCode : code;
}

// Their side of the merge from their file. 0, or the exit code after the
// report.
int Read_Theirs(const Options& o) {
  TheirFileRead& t = Merge.TheirFile;
  return t.Table ? Take_Their_Table(o, t, Merge.TheirRecords) : Tell_Outside(o, t);
}

// The merge planned: its conflicts told, its changes listed (dry run) or
// written. The exit code.
int Finish_Merge(const Options& o) {
  MergePlan& plan = Merge.Plan;
  Plan_Merge(Merge.BaseRecords, Merge.OurRecords, Merge.TheirRecords, o.Prefer, plan);
  const bool settled = o.Prefer != MergeSide::Neither;
  if (o.DryRun) {
    const int code =
        Write_Standard_Output(Change_Lines(Merge.OurRecords, plan.Records, plan.Changed));
    if (code != 0) return code;
  }
  if (!plan.Conflicts.empty() && !settled) {
    Report_Conflicts(o);
    return Base::DataErrorExitCode;
  }
  Tell_Settled(o);
  if (o.DryRun) {
    Report(Summary(o, true));
    return 0;
  }
  const int code =
      plan.Changed_Count() == 0
          ? 0
          : Journaled_Write(Merge.Data, o.DataFile, Merge.OurRecords, plan.Records, plan.Changed);
  if (code == 0) Report(Summary(o, false));
  return code;
}

// Their file read and its kind told: a table (by --format, or as the import
// would take it by its content) or a data file. 0, or the exit code after
// the report.
int Read_Their_File(const Options& o) {
  TheirFileRead& t = Merge.TheirFile;
  int code = Open_Their_File(o, t);
  if (code != 0) return code;
  if (o.FormatGiven) {
    t.Table = true;
    t.Format = o.Format;
  } else if (t.Table) {
    t.Format = Detect_Format(t.Bytes);
  } else {
    t.Table = Is_Table(t.Bytes, t.Format);
  }
  if (!t.Table) return Take_Their_Data_File(o, t, Merge.TheirRecords);
  if (t.More) {
    Report_Too_Large(o.MergeFile, "merged");
    return Base::DataErrorExitCode;
  }
  return 0;
}

int Run_Merge(const Options& o) {
  int code = Read_Their_File(o);
  if (code != 0) return code;
  TheirFileRead& t = Merge.TheirFile;
  // A workbook is read by the workbook program, which runs this merge again
  // with the bytes read here as its standard input.
  if (t.Table && t.Format == TableFormat::Xlsx && !WorkbookModes.Plan) {
    Close_Quietly(t.Fd);
    return Run_Workbook_Program(&t.Bytes);
  }
  code = Read_Ours_And_Base(o);
  if (code == 0) code = Read_Theirs(o);
  if (code == 0) code = Finish_Merge(o);
  return code;
}

}  // namespace

void Reset_Merge_State() {
  Close_All();
  Merge.TheirFile = TheirFileRead{};
  Merge.Plan.Conflicts.clear();
}

int Batch_Merge(const Options& o) {
  Guard_Signals_With_Outputs();
  const int code = Run_Merge(o);
  Close_All();
  Merge.TheirFile = TheirFileRead{};
  return code;
}

}  // namespace Cli
