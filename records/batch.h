// The file work the batch modes that read tables share (table_batch.cpp):
// a data file read under its lock, the import file read whole, and the
// import's report of a table's errors. The import and the merge use them
// alike, so that both read and refuse as one.
#pragma once

#include <fcntl.h>

#include <cstddef>

#include "records/journal.h"
#include "records/output.h"
#include "records/table.h"

namespace App {

// More than any table of 200 records: an import file this large is refused
// before it is read to its end.
constexpr size_t ImportLimit = 16 * 1024 * 1024;

// The data file and the original are read, never created, never waited on.
constexpr int ReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int UpdateFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens a data file of the record layout, takes the lock of `lock`'s kind on
// it, settles the journal an import cut short may have left beside it
// (`journal`), and reads records 1 to 200. 0 with the file open in `fd`, or
// the exit code after the report (`what` names the file in it: "the data
// file").
int Read_Data_File(const Text& name, const char* what, int flags, Data_Lock lock,
                   Journal_Part journal, int& fd, Record_Set& records);

// The import file as a report names it: "-" is standard input.
Text Import_Name(const Text& name);
// The import file, whole; "-" is standard input, as is the file the program
// that ran the workbook program handed on. 0, or the exit code after the
// report.
int Read_Import_File(const Text& name, Text& input);

// The first errors of a table, then one line with how many there are, and
// how many of them were not shown.
void Report_Errors(const Text& import_file, const Text& data_file, const Table_Errors& errors);
// A line on standard error for each name of --ignore-columns that the table
// did not hold: no error, but perhaps a name mistyped. Not when the table
// was refused as a whole, before its names were read.
void Report_Absent_Ignored(const Text& import_file, Table_Format format, const Import_Plan& plan);
// The end of a summary that names the columns or keys of the table left out
// ("; the column "PriceK" was left out"), or "" when none was.
Text Left_Out_Text(Table_Format format, const Import_Plan& plan);

}  // namespace App
