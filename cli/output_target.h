// The exports' formats as the command line names them, each with the file it
// is written to by default, and the output of a table export: picked from
// --output or the format's own name, opened, and committed or abandoned with
// its report (output_target.cpp). The table exports and the workbook export
// write their outputs through it alike.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/text.h"
#include "cli/options.h"
#include "records/output.h"
#include "tables/table.h"

namespace Cli {

using Base::Utf8Text;

// A format of --format: its name on the command line and the file an export
// of it writes when --output names none.
struct FormatRow {
  Tables::Table_Format Format;
  const char* Option;
  const char* DefaultName;
};
// listing (dalvex.txt, the listing's own name), csv (dalvex.csv), jsonl
// (dalvex.jsonl), xlsx (dalvex.xlsx).
std::span<const FormatRow> Format_Rows();
// The row of the format --format names; nullptr when none is.
const FormatRow* Format_Named(std::string_view option);
const char* Default_Output_Name(Tables::Table_Format format);

// Where an export writes: the name --output gave (`Named`; "-" is standard
// output), or the format's own name.
struct OutputTarget {
  std::string Name;
  bool Named = false;
};
OutputTarget Pick_Output_Target(const Options& o);
// Opens the output: a name the user gave is written where it points
// (Records::Open_Named_Output), the format's own name is replaced whatever it
// is, as the listing is (Records::Open_Output). `guarded` are the open data
// file and original. 0 or the reason.
int Open_Output_Target(const OutputTarget& target, std::initializer_list<int> guarded,
                       Records::Output_File& out);
// Commits the output once `error` (the open's or the write's) is 0; on a
// failure reports it (`reason` when the writer gave one, else the output's
// own report naming the guarded file it is, the original when that is
// `orig`'s) and abandons it. The exit code.
int Finish_Output_Target(const Options& o, const OutputTarget& target, int error, int orig,
                         Records::Output_File& out, const Utf8Text& reason = "");

}  // namespace Cli
