// The table formats as batch modes: the export of CSV and JSON Lines, the
// change set, and the import that writes changed records as F1 does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/batch.h"
#include "records/journal.h"
#include "records/output.h"
#include "records/records.h"
#include "records/table.h"

namespace App {
namespace {

// The batch modes' working records, the module's one state: a few hundred
// kilobytes kept off the stack. Each run fills what it reads before using it;
// Reset_State puts them back.
struct Batch_State {
  Record_Set records, original;  // the data file's and the original file's
  Import_Plan plan;
};
Batch_State batch;

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

int Read_Data_File(const Text& name, const char* what, int flags, Data_Lock lock,
                   Journal_Part journal, int& fd, Record_Set& records) {
  fd = -1;
  if (name.empty()) errno = ENOENT;
  const int f = name.empty()
                    ? -1
                    : Retry_Interrupted([&] { return seam.files.open(name.c_str(), flags, 0); });
  if (f < 0) {
    const int error = Error_Number(ENOENT);
    Report(Text("quilvermarch: cannot open ") + what + " " + Quoted(name) + ": " +
           std::strerror(error));
    return MissingFileExitCode;
  }
  fd = f;
  struct stat st {};
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    Report("quilvermarch: " + Quoted(name) + ": " + what + " is not a regular file");
    Close(fd);
    return NotRegularFileError;
  }
  // The lock comes before the records are read: what is checked is what no
  // editor can change any more.
  pid_t holder = 0;
  const int locked = Lock_Data_File(f, holder, lock);
  if (locked == EWOULDBLOCK) {
    Report(Locked_Report(name, holder));
    Close(fd);
    return LockedExitCode;
  }
  if (locked != 0) {
    Report("quilvermarch: cannot lock " + Quoted(name) + ": " + std::strerror(locked));
    Close(fd);
    return locked;
  }
  const int settled = Settle_Journal(f, name, journal);
  if (settled != 0) {
    Close(fd);
    return settled;
  }
  // The records lie one after the other in the file as in the set: one read
  // takes them all.
  constexpr off_t first_at = static_cast<off_t>(FirstRecord) * RecordSize;
  constexpr size_t all = static_cast<size_t>(LastRecord - FirstRecord + 1) * RecordSize;
  static_assert(sizeof(ItemRecord) == RecordSize);
  errno = 0;
  const ssize_t got = seam.files.lseek(f, first_at, SEEK_SET) == first_at
                          ? Read_Full(f, &records[FirstRecord], all)
                          : -1;
  if (got < 0) {
    const int error = Error_Number(EIO);
    Report("quilvermarch: cannot read " + Quoted(name) + ": " + std::strerror(error));
    Close(fd);
    return error;
  }
  if (static_cast<size_t>(got) < all) {
    const int beyond = FirstRecord + static_cast<int>(got / RecordSize);
    Report("quilvermarch: " + Quoted(name) + " holds " + std::to_string(st.st_size) +
           " bytes: record " + std::to_string(beyond) + " lies beyond its end (200 records need " +
           std::to_string((LastRecord + 1) * RecordSize) + ")");
    Close(fd);
    return ShortReadError;
  }
  return 0;
}

Text Import_Name(const Text& name) {
  return name == "-" ? Text("standard input") : Quoted(name);
}

int Read_Import_File(const Text& name, Text& input) {
  // Standard input closed at the start is /dev/null now, which reads as an
  // empty table: that would report a success.
  if (name == "-" && RecordFile.Closed_At_Start[STDIN_FILENO]) {
    Report("quilvermarch: cannot read the import file \"-\": " + Text(std::strerror(EBADF)) +
           " (standard input was closed when the program started); nothing was imported");
    return ImportFileExitCode;
  }
  int fd = STDIN_FILENO;
  // Not through Files: the import file is the user's, not one of ours.
  if (name != "-" && !Workbook_Modes.input_on_stdin)
    fd =
        Retry_Interrupted([&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0); });
  int error = fd < 0 ? Error_Number(ENOENT) : 0;
  // A file of known size is read into one block of that size: no copy of it
  // is made while it grows.
  struct stat st {};
  if (error == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    input.reserve(std::min(static_cast<size_t>(st.st_size), ImportLimit) + 1);
  char buffer[65536];
  while (error == 0) {
    const size_t room = ImportLimit + 1 - input.size();  // one byte past the limit tells
    const ssize_t r = ::read(fd, buffer, std::min(sizeof buffer, room));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error = Error_Number(EIO);
    if (r <= 0) break;
    input.append(buffer, static_cast<size_t>(r));
    if (input.size() > ImportLimit) {
      if (fd != STDIN_FILENO) ::close(fd);
      Report("quilvermarch: " + Import_Name(name) +
             ": more than 16 MiB, far more than a table of 200 records; nothing was imported");
      return DataErrorExitCode;
    }
  }
  if (fd > STDIN_FILENO) ::close(fd);
  if (error != 0) {
    Report("quilvermarch: cannot read " +
           (name == "-" ? Text("standard input") : "the import file " + Quoted(name)) + ": " +
           std::strerror(error));
    return ImportFileExitCode;
  }
  return 0;
}

namespace {

Text Record_List(const Import_Plan& plan) {
  Text list;
  for (int n = FirstRecord; n <= LastRecord; ++n) {
    if (!plan.changed[n]) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(n);
  }
  return list;
}

}  // namespace

void Report_Errors(const Text& import_file, const Text& data_file, const Table_Errors& errors) {
  const Text shown = import_file == "-" ? Text("standard input") : import_file;
  for (const Table_Error& e : errors.first) Report(Table_Error_Text(shown, e));
  const size_t more = errors.count - errors.first.size();
  const Text how_many =
      more == 0 ? std::to_string(errors.count) + (errors.count == 1 ? " error" : " errors")
                : std::to_string(more) + (more == 1 ? " more error, " : " more errors, ") +
                      std::to_string(errors.count) + " in all";
  Report("quilvermarch: " + Import_Name(import_file) + ": " + how_many + "; " + Quoted(data_file) +
         " was not changed");
}

namespace {

// A column or a key, as the table's format names it.
const char* Column_Word(Table_Format format) {
  return format == Table_Format::Jsonl ? "key" : "column";
}

// How many of the records the table held.
Text Held_Text(const Import_Plan& plan) {
  constexpr int all = LastRecord - FirstRecord + 1;
  const int held = plan.held_count();
  return held == all ? Text("; the table held all 200 records")
         : held == 0 ? Text("; the table held none of the 200 records")
                     : "; the table held " + std::to_string(held) +
                           " of the 200 records; the others are kept";
}

}  // namespace

void Report_Absent_Ignored(const Text& import_file, Table_Format format, const Import_Plan& plan) {
  if (!plan.errors.empty() && plan.errors.first.front().line == 0) return;
  const Ignored_Columns& ignored = plan.ignored;
  for (size_t i = 0; i < ignored.names.size(); ++i)
    if (!ignored.held[i])
      Report("quilvermarch: " + Import_Name(import_file) + ": no " + Column_Word(format) + " " +
             Quoted(ignored.names[i]) + " to leave out (--ignore-columns)");
}

Text Left_Out_Text(Table_Format format, const Import_Plan& plan) {
  Text names;
  size_t count = 0;
  for (size_t i = 0; i < plan.ignored.names.size(); ++i) {
    if (!plan.ignored.held[i]) continue;
    names += (count++ == 0 ? "" : ", ") + Quoted(plan.ignored.names[i]);
  }
  if (count == 0) return "";
  return Text("; the ") + Column_Word(format) + (count == 1 ? " " : "s ") + names +
         (count == 1 ? " was" : " were") + " left out";
}

Text Table_Error_Text(const Text& file_name, const Table_Error& error) {
  // An error of the file as a whole has no place of its own.
  const Text place = !error.cell.empty() ? Printable_Text(error.cell)
                     : error.line > 0    ? std::to_string(error.line)
                                         : Text();
  Text line = Printable_Text(file_name) + ":" + (place.empty() ? "" : place + ":") + " ";
  if (!error.field.empty()) line += Printable_Text(error.field) + ": ";
  return line + Printable_Text(error.message);
}

int Write_Standard_Output(const Text& bytes) {
  // Standard output closed at the start is /dev/null now: the output would
  // be lost without a word.
  if (RecordFile.Closed_At_Start[STDOUT_FILENO]) {
    Report(Text("quilvermarch: cannot write standard output: ") + std::strerror(EBADF) +
           " (it was closed when the program started)");
    return Write_Exit_Code(EBADF);
  }
  if (Write_Text(STDOUT_FILENO, bytes)) return 0;
  const int error = Error_Number(EIO);
  Report(Text("quilvermarch: cannot write standard output: ") + std::strerror(error));
  return Write_Exit_Code(error);
}

void Reset_Batch_State() {
  batch = Batch_State{};
}

int Batch_Table_Export(const Options& o) {
  RecordFile.Screen_Mode = false;
  if (o.format == Table_Format::Xlsx && !Workbook_Modes.write) return Run_Workbook_Program(nullptr);
  Record_Set& records = batch.records;
  Record_Set& original = batch.original;
  int data = -1, orig = -1;
  int code = Read_Data_File(o.data_file, "the data file", ReadFlags, Data_Lock::None,
                            Journal_Part::Refuse, data, records);
  if (code != 0) return code;
  if (!o.changes_from.empty()) {
    code = Read_Data_File(o.changes_from, "the original file", ReadFlags, Data_Lock::None,
                          Journal_Part::Refuse, orig, original);
    if (code != 0) {
      Close(data);
      return code;
    }
  }
  if (o.format == Table_Format::Xlsx) {
    code = Write_Workbook_Output(o, records, orig >= 0 ? &original : nullptr, data, orig);
    Close(data);
    Close(orig);
    return code;
  }
  const Text table = Table_Text(o.format, records, orig >= 0 ? &original : nullptr,
                                o.quote_texts ? Csv_Quoting::Texts : Csv_Quoting::Needed);
  if (o.output == "-") {
    Close(data);
    Close(orig);
    return Write_Standard_Output(table);
  }
  const Text target = !o.output.empty()                 ? o.output
                      : o.format == Table_Format::Jsonl ? Text("dalvex.jsonl")
                                                        : Text("dalvex.csv");
  // A name the user gave is written where it points; the format's own name
  // is replaced whatever it is, as the listing is.
  Output_File out;
  int error = !o.output.empty() ? Open_Named_Output(target, {data, orig}, out)
                                : Open_Output(target, {data, orig}, out);
  if (error == 0) error = Write_Output(out, table.data(), table.size());
  if (error == 0) error = Commit_Output(out);
  if (error != 0) {
    // Which guarded file the target is, when it is one.
    const Text guarded = orig >= 0 && out.same_as == orig ? o.changes_from : o.data_file;
    Report(Output_Error_Text(out, error, guarded));
    Abandon_Output(out);
  }
  Close(data);
  Close(orig);
  return error == 0 ? 0 : Write_Exit_Code(error);
}

int Batch_Import(const Options& o) {
  RecordFile.Screen_Mode = false;
  Text input;
  int code = Read_Import_File(o.import_file, input);
  if (code != 0) return code;
  const Table_Format format = o.format_given ? o.format : Detect_Format(input);
  if (format == Table_Format::Xlsx && !Workbook_Modes.plan) return Run_Workbook_Program(&input);

  Record_Set& records = batch.records;
  Import_Plan& plan = batch.plan;
  int data = -1;
  // A dry run only reads: a read-only file will do, and other dry runs may
  // read beside it, never an editor or an import that writes; a journal
  // beside the file stops it. The import puts back what a journal holds
  // before it reads the records.
  code = o.dry_run ? Read_Data_File(o.data_file, "the data file", ReadFlags, Data_Lock::Shared,
                                    Journal_Part::Refuse, data, records)
                   : Read_Data_File(o.data_file, "the data file", UpdateFlags, Data_Lock::Exclusive,
                                    Journal_Part::Recover, data, records);
  if (code != 0) return code;

  plan.accept_conversions = o.accept_conversions;
  plan.exact = o.exact;
  plan.ignored.names = o.ignore_columns;
  if (format == Table_Format::Xlsx)
    Workbook_Modes.plan(input, records, plan);
  else
    Plan_Import(input, format, records, plan);
  Report_Absent_Ignored(o.import_file, format, plan);
  if (!plan.errors.empty()) {
    Report_Errors(o.import_file, o.data_file, plan.errors);
    Close(data);
    return DataErrorExitCode;
  }
  const int changed = plan.changed_count();
  const Text what = changed == 0 ? Text("no record") : Records_Word(changed);
  const Text list = (changed == 0 ? Text("") : ": " + Record_List(plan)) + Held_Text(plan) +
                    Left_Out_Text(format, plan);
  if (o.dry_run) {
    // The changes on standard output, the summary on standard error.
    if (!Write_Text(STDOUT_FILENO, Change_Lines(records, plan))) {
      const int error = Error_Number(EIO);
      Report(Text("quilvermarch: cannot write standard output: ") + std::strerror(error));
      Close(data);
      return Write_Exit_Code(error);
    }
    Report("quilvermarch: " + Quoted(o.data_file) + ": " + what + " would change" + list +
           " (dry run: nothing was written)");
    Close(data);
    return 0;
  }
  code = changed == 0 ? 0 : Journaled_Write(data, o.data_file, records, plan.records, plan.changed);
  if (code == 0) Report("quilvermarch: " + Quoted(o.data_file) + ": " + what + " changed" + list);
  Close(data);
  return code;
}

}  // namespace App
