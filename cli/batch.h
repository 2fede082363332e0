// The file work the batch modes that read tables share (batch.cpp): the
// import file read whole, the import's report of a table's errors, and a
// whole output written to standard output. The import and the merge use them
// alike, so that both read and refuse as one.
#pragma once

#include <string>

#include "base/text.h"
#include "cli/options.h"
#include "records/records.h"
#include "tables/table.h"

namespace Cli {

using Base::Text;
using Base::Utf8Text;

// The import file as a report names it: "-" is standard input.
Text Import_Name(const Text& name);
// Reads what `fd` holds into `bytes`, up to ImportLimit bytes and one more:
// `more` tells that the file goes on past the limit (it is read no further).
// A regular file is read into one block of its size. 0 or the system's error
// number.
int Read_Limited(int fd, std::string& bytes, bool& more);
// The line for a table past the limit: "... more than 16 MiB, far more than a
// table of 200 records; nothing was imported" (`done`: "imported").
void Report_Too_Large(const std::string& name, const char* done);
// The import file, whole; "-" is standard input, as is the file the program
// that ran the workbook program handed on. 0, or the exit code after the
// report.
int Read_Import_File(const std::string& name, std::string& input);

// The first errors of a table, then one line with how many there are, and
// how many of them were not shown.
void Report_Errors(const std::string& import_file, const std::string& data_file,
                   const Tables::TableErrors& errors);
// A line on standard error for each name of --ignore-columns that the table
// did not hold: no error, but perhaps a name mistyped. Not when the table
// was refused as a whole, before its names were read.
void Report_Absent_Ignored(const Text& import_file, Tables::TableFormat format,
                           const Tables::ImportPlan& plan);
// The end of a summary that names the columns or keys of the table left out
// ("; the column "PriceK" was left out"), or "" when none was.
Text Left_Out_Text(Tables::TableFormat format, const Tables::ImportPlan& plan);

// The data file an import or a merge writes, read whole into `records`
// (Records::Read_Data_File). A dry run only reads: a read-only file will do,
// and other dry runs may read beside it, never an editor or a mode that
// writes; a journal beside the file stops it. A mode that writes takes the
// editor's lock and puts back what a journal holds before it reads the
// records. 0 with the file open in `fd`, or the exit code after the report.
int Read_Written_Data_File(const Options& o, int& fd, Records::RecordSet& records);

// The table `input` (`file`, as the reports name it) of `format` read over
// `over` into `plan`, as --accept-conversions, --exact and --ignore-columns
// ask; the names of --ignore-columns it did not hold and its errors are
// reported. 0, or DataErrorExitCode after the report of its errors.
int Plan_Table(const Options& o, const Text& file, const std::string& input,
               Tables::TableFormat format, const Records::RecordSet& over,
               Tables::ImportPlan& plan);

// The numbers of the records `changed` names, in order: "1, 5, 7".
Text Record_List(const Records::RecordFlags& changed);

// A whole output written to standard output: 0, or the exit code of the
// failure after its report (9 for standard output closed at the start).
int Write_Standard_Output(const std::string& bytes);

}  // namespace Cli
