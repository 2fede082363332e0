// The record editor: the file operations, the editor's state, the data file,
// start-up and shutdown, the editing form with its record commands, the text
// listing, the command line and the batch modes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/output.h"
#include "app/record.h"
#include "screen/screen.h"

namespace App {

using Screen::Text;

// --- File operations ----------------------------------------------------------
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
};
File_Ops System_File_Ops();

// The editor layer's test seam: what a test changes to make the program's
// calls fail. The program changes it only to trace the file operations
// (app/trace_files.h); Reset_State puts it back.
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
// The exit code of a failed write: a full disk keeps the short write's number.
int Write_Exit_Code(int error);

// --- Application state ----------------------------------------------------------
// The editor's state: what the form edits, the open files and the mode. One
// value of it exists, Editor; Reset_State puts it back.
struct EditorState {
  ItemRecord Record{};  // the record buffer: always the record read last
  int16_t CurrentRec = 1;
  int16_t LastLoadedRec = 0;
  int16_t ExtraEdit = 0;         // edit copy of Record.Extra (0..255)
  int16_t PriceValue = 0;        // Record.Price as a host integer, bound to field 4
  int16_t ProbValue = 0;         // Record.Prob as a host integer, bound to field 5
  uint8_t SearchText[256] = {};  // length byte and up to 255 characters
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
extern EditorState Editor;

// Closes what a previous run left open, puts the editor's state and the file
// operations back; for the tests, which run the program many times.
void Reset_State();
// The scratch state of the journal (app/journal.cpp) and of the batch modes
// (app/table_batch.cpp); Reset_State calls them.
void Reset_Journal_State();
void Reset_Batch_State();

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
// The editor's exclusive lock on the open data file; another editor holding
// it ends the program with LockedExitCode and a line on standard error. On a
// file system without locks the editor goes on without one.
void Take_Editor_Lock();
// Before the terminal is set up: opens the data file and takes the editor's
// lock. A file that does not open is left to the start-up test. Returns 0 to
// go on, or LockedExitCode after the report on standard error.
int Claim_Data_File(const Text& name);
// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no
// file the program opens takes their place; Editor.Closed_At_Start tells
// which they were.
void Open_Standard_Descriptors();
// The line for standard error when the data file does not open: its name
// and the reason.
Text Missing_File_Note(int error);
// Reads record n (1..200) into the record buffer.
void LoadRecord(int16_t n);
// Record 1 read and current, its Extra byte in the form: where every run
// starts.
void Load_First_Record();
// Extra from ExtraEdit, then record CurrentRec written from the buffer.
void Store();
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

// --- Start-up and shutdown ------------------------------------------------------
extern const char* const TitleLine;
extern const char* const HelpLine;
extern const char* const CreditText;  // 67 characters
void WriteBanner();
// The whole program on an already started console: start-up, the editor run,
// shutdown. Never returns.
[[noreturn]] void Edit(const Text& data_file_name);

// --- The editor ---------------------------------------------------------------
void LeaveFieldHook(uint8_t& field_no, uint8_t& refresh);
void CommandKeyHook(uint8_t& key, uint8_t& field_no, uint8_t& refresh);
void SearchRecords(int16_t first, uint8_t& refresh);
void Editor_Run();

// --- The text export ------------------------------------------------------------
extern const char* const ExportFileName;
// The nine lines of the listing for the record in the buffer, number n.
Text Listing_Lines(int n, const ItemRecord& record);
void ExportRecords();

// --- The command line -----------------------------------------------------------
// The colours the screen is shown in: the terminal's own palette, or the
// VGA's; Unset leaves it to QUILVERMARCH_PALETTE.
enum class Palette : uint8_t { Unset, Terminal, Vga };
enum class Table_Format : uint8_t;  // app/table.h: Listing, Csv, Jsonl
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
  Text usage_error;                 // not empty: options that do not go together
};
Options Parse_Options(int argc, const char* const* argv);
Text Usage_Text();
// The batch listing: "dalvex.txt" from the data file, no screen. Returns the
// exit code (failures end the program).
int Batch_Export(const Text& data_file_name);
// The table formats without a screen: the export of CSV or JSON Lines (the
// whole table, or the change set against --changes-from) and the import.
// Reports go to standard error; each returns the exit code.
int Batch_Table_Export(const Options& o);
int Batch_Import(const Options& o);
// The program: options, then the batch listing or the editor on the terminal.
int Run(int argc, char** argv);

}  // namespace App
