// records/: the data file and everything read from it or written to it,
// without a screen of its own: the record layout (record.h), the field table
// the form and the tables share (item_fields.h), the file opened, locked,
// read and stored (datafile.cpp, this header), the import's journal
// (journal.h), safe output and the lock (output.h), the text listing
// (export.cpp), the CSV and JSON Lines tables with their readers and writers
// (table.h; CSV itself in table_text.cpp) and the batch modes that run them
// (table_batch.cpp), the conversion guard (conversions.h), the hand-over to
// the workbook program (workbook_link.cpp) and the trace's file operations
// (trace_files.h).
//
// The data file and its records: the file operations and their test seam,
// the record file's state, the failure endings, the data file opened, locked,
// read and stored, the text listing, the options the batch modes are given
// and the batch modes themselves.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/output.h"
#include "records/record.h"
#include "screen/screen.h"

namespace App {

using Screen::Text;

// --- File operations ----------------------------------------------------------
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
// Reads through seam.files.read until `size` bytes are in or the file ends: the
// bytes read, or -1 with errno telling why.
ssize_t Read_Full(int fd, void* buffer, size_t size);
// Writes the whole text to standard output or error without the console
// (Console::Write_All); false with errno on failure.
bool Write_Text(int fd, const Text& text);
// One line of a batch mode's report on standard error.
void Report(const Text& line);
// "1 record", "3 records".
Text Records_Word(int n);
// The exit code of a failed write: a full disk keeps the short write's number.
int Write_Exit_Code(int error);

// --- The record file's state -----------------------------------------------------
// The record buffer, the open data file and the mode. One value of it exists,
// RecordFile; Reset_Record_File puts it back. What the form edits around it
// (the current record, the search text) is the editor's (editor/editor.h).
struct RecordFileState {
  ItemRecord Record{};     // the record buffer: always the record read last
  int16_t PriceValue = 0;  // Record.Price as a host integer, bound to field 4
  int16_t ProbValue = 0;   // Record.Prob as a host integer, bound to field 5
  Text DataFileName = "dalvex.dat";
  int DataFile = -1;  // the open data file, -1 when none is open
  // The listing while the export writes it: its descriptor (-1 otherwise)
  // and its new file, which every failure ending removes.
  Output_File Listing;
  // True while the editor screen is up; the batch listing runs without it and
  // then writes its reports itself and shows no progress numbers.
  bool Screen_Mode = true;
  // Standard input, output and error (by descriptor) that were closed when the
  // program started and are /dev/null now: an import from standard input or
  // a table to standard output fails there instead of reading or writing
  // nothing; other reports on them are dropped.
  bool Closed_At_Start[3] = {};
};
extern RecordFileState RecordFile;

// Closes what a previous run left open, puts the record file's state, the
// seam and the scratch state below back; for the tests, which run the program
// many times (App::Reset_State, editor/editor.h, puts the editor's back too).
void Reset_Record_File();
// The scratch state of the journal (records/journal.cpp), of the batch
// modes (records/table_batch.cpp) and of the merge (records/merge_batch.cpp);
// Reset_Record_File calls them.
void Reset_Journal_State();
void Reset_Batch_State();
void Reset_Merge_State();

// --- Failure endings ------------------------------------------------------------
// The editor ended with F10, a batch mode that did its work.
constexpr int NormalExitCode = 0;
constexpr int MissingFileExitCode = 1;
constexpr int ShortReadError = 100;
constexpr int ShortWriteError = 101;
// A record number outside 1..200 reached the file operations: a programming
// error; the file is not touched.
constexpr int RecordRangeError = 201;
// The data file's name no longer leads to the file the editor opened (it was
// deleted, renamed or replaced): a store writes nothing.
constexpr int DataFileGoneError = 203;
// The data file is a FIFO, a device or a socket, not a regular file.
constexpr int NotRegularFileError = 204;
constexpr int UsageExitCode = 64;
// An import whose rows do not pass the form's checks: nothing is written.
constexpr int DataErrorExitCode = 65;
// The import file is missing or cannot be read.
constexpr int ImportFileExitCode = 66;

// "Runtime error 100 at LoadRecord/read." and a line end: the error number in
// three digits and the place that failed, named procedure/operation.
Text Runtime_Error_Report(int code, const char* location);
[[noreturn]] void Runtime_Error(int code, const char* location);
// Ends the program: with the screen, through the console (the report after
// the screen is gone); without it, straight to standard output and error.
[[noreturn]] void End_Program(int code, const Text& report, const Text& note);

// Writes to standard output through the console driver; a failure ends the
// program with its runtime error report.
void Write_Stdout(const Text& text, const char* location);

// --- The data file --------------------------------------------------------------
// Opens the file for reading and writing and closes it again; false (with the
// system's error number) when that is not possible.
bool FileExists(const Text& name, int& error);
void Open_Data_File();
// For the listing, which only reads: the data file opened for reading alone,
// so that a read-only file will do; false (with the system's error number)
// when it does not open. A file that is not a regular file ends the program,
// as at Open_Data_File.
bool Open_Data_File_For_Reading(int& error);
// The editor's exclusive lock on the open data file; another editor holding
// it ends the program with LockedExitCode and a line on standard error. On a
// file system without locks the editor goes on without one.
void Take_Editor_Lock();
// Before the terminal is set up: opens the data file and takes the editor's
// lock. A file that does not open is left to the start-up test. Returns 0 to
// go on, or LockedExitCode after the report on standard error.
int Claim_Data_File(const Text& name);
// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no
// file the program opens takes their place; RecordFile.Closed_At_Start tells
// which they were.
void Open_Standard_Descriptors();
// The line for standard error when the data file does not open (for
// reading and writing, or for reading alone): its name and the reason.
Text Missing_File_Note(int error, bool writing = true);
// Reads record n (1..200) into the record buffer.
void LoadRecord(int16_t n);
// Extra from `extra` (the form's ExtraEdit), then record `rec` (the editor's
// CurrentRec) written from the buffer.
void Store(int16_t rec, int16_t extra);
void Close_Data_File();
// The record buffer's Price and Prob from and to their host-integer copies.
void Sync_From_Record();
void Sync_To_Record();
// The record being edited, unstored changes and all, kept while other
// records pass through the record buffer (a search, the export) and put
// back as it was.
struct Edited_Record {
  ItemRecord record;
  int16_t price, prob;
};
Edited_Record Keep_Edited_Record();
void Restore_Edited_Record(const Edited_Record& kept);

// --- The text export ------------------------------------------------------------
extern const char* const ExportFileName;
// The nine lines of the listing for the record in the buffer, number n.
Text Listing_Lines(int n, const ItemRecord& record);
void ExportRecords();

// --- What the command line asks (cli/cli.h parses it) ---------------------------
// The colours the screen is shown in: the terminal's own palette, or the
// VGA's; Unset leaves it to QUILVERMARCH_PALETTE.
enum class Palette : uint8_t { Unset, Terminal, Vga };
enum class Table_Format : uint8_t;  // records/table.h: Listing, Csv, Jsonl
enum class Prefer : uint8_t;        // records/merge.h: Neither, Ours, Theirs
struct Options {
  bool help = false;
  bool version = false;
  bool no_mouse = false;
  Palette palette = Palette::Unset;
  bool batch_export = false;
  Text data_file = "dalvex.dat";
  Text bad_option;  // not empty: a usage error
  // The table formats: --format, --output, --changes-from, --import, --dry-run.
  Table_Format format{};  // the listing unless --format names another
  bool format_given = false;
  Text output;  // empty: the format's default name; "-": standard output
  bool output_given = false;
  Text changes_from;  // not empty: only what differs from this file
  Text import_file;   // not empty: the import
  bool dry_run = false;
  bool accept_conversions = false;  // --accept-conversions, with --import
  bool exact = false;               // --exact, with --import
  bool quote_texts = false;         // --quote=texts, with --export --format=csv
  // The merge: --merge, --base, --prefer.
  Text merge_file;   // not empty: the merge of this file (THEIRS); "-": standard input
  Text base_file;    // --base: the file both sides were made from
  Prefer prefer{};   // --prefer: Neither unless given
  // --ignore-columns=NAME[,NAME...]: columns or keys of an import's table
  // left out, by their exact names; never one of the records' own.
  std::vector<Text> ignore_columns;
  bool ignore_columns_given = false;
  Text usage_error;  // not empty: options that do not go together
};
// How the command line reads options (Parse_Options, cli/cli.h). The lock's
// refusal reads the command line of a holder that runs this program with it,
// to tell an editor from an import or a dry run; the command line hands it
// down before any file is opened. Until then such a holder is told as an
// editor whose command line could not be read.
using Options_Reader = Options (*)(int argc, const char* const* argv);
void Set_Options_Reader(Options_Reader reader);
// The batch listing: "dalvex.txt" from the data file, no screen. Returns the
// exit code (failures end the program).
int Batch_Export(const Text& data_file_name);
// The table formats without a screen: the export of CSV or JSON Lines (the
// whole table, or the change set against --changes-from) and the import.
// Reports go to standard error; each returns the exit code.
int Batch_Table_Export(const Options& o);
int Batch_Import(const Options& o);
// The three-way merge of THEIRS (--merge) onto the data file over BASE
// (--base), written as the import writes; records/merge_batch.cpp.
int Batch_Merge(const Options& o);

}  // namespace App
