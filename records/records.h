// records/: the record file, without a screen of its own: the record layout
// (record.h), the field table the form and the tables share
// (item_fields.h), the file operations and their test seam (files.h), the
// data file opened, locked, read and stored (datafile.cpp, this header), a
// data file read whole by the batch modes (record_set.h), the import's
// journal (journal.h), safe output and the lock (output.h) and the trace's
// file operations (trace_files.h).
//
// The record file's main header: the record file's state, the failure
// endings, the data file opened, locked, read and stored, and the options
// the command line hands down.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "records/files.h"
#include "records/output.h"
#include "records/record.h"

namespace App {

using Base::Text;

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
// seam and the journal's scratch state back; for the tests, which run the
// program many times (Reset_All_State, cli/cli.h, puts every layer's back).
void Reset_Record_File();
// The scratch state of the journal (records/journal.cpp); Reset_Record_File
// calls it.
void Reset_Journal_State();

// --- Failure endings ------------------------------------------------------------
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

// --- What the command line asks (cli/cli.h parses it) ---------------------------
// The colours the screen is shown in: the terminal's own palette, or the
// VGA's; Unset leaves it to QUILVERMARCH_PALETTE.
enum class Palette : uint8_t { Unset, Terminal, Vga };
enum class Table_Format : uint8_t;  // tables/table.h: Listing, Csv, Jsonl
enum class Prefer : uint8_t;        // tables/merge.h: Neither, Ours, Theirs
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
}  // namespace App
