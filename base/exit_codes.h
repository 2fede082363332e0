// The program's exit codes, every one of them named once here, and a table
// of them that the help text, the README and the manual are held against.
// Besides these, a failed file or output operation ends with the system's
// error number, and a signal with 128 and its number.
#pragma once

#include <span>

namespace Base {

// The editor ended with F10, a batch mode that did its work.
constexpr int NormalExitCode = 0;
// The data file does not open (for reading and writing, or for reading
// alone where that is enough).
constexpr int MissingFileExitCode = 1;
// An unknown option, one given twice, or options that do not go together.
constexpr int UsageExitCode = 64;
// An import whose rows do not pass the form's checks, or a merge with a
// conflict that nothing settles: nothing is written.
constexpr int DataErrorExitCode = 65;
// The import file is missing or cannot be read.
constexpr int ImportFileExitCode = 66;
// The workbook program is missing or cannot be started.
constexpr int UnavailableExitCode = 69;
// A programming error of the form engine must not look like success.
constexpr int EngineErrorExitCode = 70;
// The data file is held by another editor, import or dry run, or locked by
// another program.
constexpr int LockedExitCode = 75;
// A record lies beyond the end of the data file.
constexpr int ShortReadError = 100;
// A write stored less than it was given (a full disk).
constexpr int ShortWriteError = 101;
// The terminal went away: 128 + SIGHUP.
constexpr int TerminalGoneExitCode = 129;
// A record number outside 1..200 reached the file operations: a programming
// error; the file is not touched.
constexpr int RecordRangeError = 201;
// An output (or standard output or error, or the trace) would be a guarded
// file, or the name of its journal: nothing is written there.
constexpr int SameFileError = 202;
// The data file's name no longer leads to the file the editor opened (it was
// deleted, renamed or replaced): a store writes nothing.
constexpr int DataFileGoneError = 203;
// The data file is a FIFO, a device or a socket, not a regular file.
constexpr int NotRegularFileError = 204;
// A mode that only reads found the whole journal of an import cut short.
constexpr int JournalPendingError = 205;
// What lies under the journal's names is not a whole journal of the data
// file: it is kept, and nothing runs.
constexpr int JournalMismatchError = 206;
// No terminal to run on (no controlling terminal, one that cannot address
// the cursor, or a set-up the system refuses).
constexpr int NoTerminalExitCode = 254;
// Ctrl-Break: the signal SIGINT.
constexpr int BreakExitCode = 255;

// One exit code and the name it has above.
struct ExitCodeRow {
  int Code;
  const char* Name;
};
// Every exit code above, in increasing order.
std::span<const ExitCodeRow> Exit_Codes();

}  // namespace Base
