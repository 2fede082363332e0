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

#include <cstdint>

#include "base/text.h"
#include "records/files.h"
#include "records/output.h"
#include "records/record.h"

namespace Records {

using Base::Text;

// --- The record file's state -----------------------------------------------------
// The record buffer and the open data file. One value of it exists,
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
  // A batch mode runs: the first output guards the ending signals
  // (Guard_Signals_With_Outputs, records/output.h).
  bool GuardSignalsWithOutputs = false;
  // Standard input, output and error (by descriptor) that were closed when the
  // program started and are /dev/null now: an import from standard input or
  // a table to standard output fails there instead of reading or writing
  // nothing; other reports on them are dropped.
  bool Closed_At_Start[3] = {};
};
extern RecordFileState RecordFile;

// Closes what a previous run left open, puts the record file's state, the
// seam and the journal's scratch state back; for the tests, which run the
// program many times (Reset_State, cli/cli.h, puts every layer's back).
void Reset_Record_File();
// The scratch state of the journal (records/journal.cpp); Reset_Record_File
// calls it.
void Reset_Journal_State();

// --- Failures -------------------------------------------------------------------
// "Runtime error 100 at LoadRecord/read." and a line end: the error number in
// three digits and the place that failed, named procedure/operation.
Text Runtime_Error_Report(int code, const char* location);
// A failure of the record file, for the caller to end the program with: the
// editor through the console (the report after the screen is gone), a batch
// mode straight to standard output and error. The exit code (0: none), the
// "Runtime error NNN at PLACE." report (may be empty) and the line for
// standard error (may be empty). The record file itself never ends the
// program.
struct Failure {
  int Code = 0;
  Text Report;
  Text Note;
};
// The failure of an operation at `location`, with its runtime error report.
Failure Runtime_Failure(int code, const char* location);
bool Failed(const Failure& failure);

// --- The data file --------------------------------------------------------------
// Each operation below that can fail reports its failure to the caller
// instead of ending the program.
//
// Opens the file for reading and writing and closes it again; false (with the
// system's error number) when that is not possible. A close that fails is a
// failure of its own ("FileExists/close"), in `failure`.
bool FileExists(const Text& name, int& error, Failure& failure);
// Opens RecordFile.DataFileName for reading and writing; a file that does not
// open, or is not a regular file, is a failure.
Failure Open_Data_File();
// For the listing, which only reads: the data file opened for reading alone,
// so that a read-only file will do. A file that does not open is a failure
// with MissingFileExitCode and the missing file's line; one that is not a
// regular file as at Open_Data_File.
Failure Open_Data_File_For_Reading();
// The editor's exclusive lock on the open data file; another editor holding
// it is a failure with LockedExitCode and a line for standard error. On a
// file system without locks the editor goes on without one.
Failure Take_Editor_Lock();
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
// Reads record n (1..200) into the record buffer: the number checked, a
// short read taken up until the record is whole, PriceValue and ProbValue
// filled from it; a failure is reported.
Failure LoadRecord(int16_t n);
// Extra from `extra` (the form's ExtraEdit), then record `rec` (the editor's
// CurrentRec) written from the buffer: first checked to be still the file
// opened, under its name and long enough to hold the record, then written
// (a short write goes on with the rest) and flushed to the disk; a failure is
// reported, a full disk as the short write (101).
Failure Store(int16_t rec, int16_t extra);
// Closes the data file ("Shutdown/close" when the close fails).
Failure Close_Data_File();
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

}  // namespace Records
