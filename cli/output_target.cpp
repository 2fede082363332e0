// The exports' formats with their own file names, and the output of a table
// export picked, opened and committed.
#include "cli/output_target.h"

#include "base/printable.h"
#include "records/files.h"
#include "tables/listing.h"

namespace Cli {

using Records::Output_File;
using Tables::Table_Format;

std::span<const FormatRow> Format_Rows() {
  // The listing's name is the listing's own (F4 writes it too).
  static const FormatRow rows[] = {
      {Table_Format::Listing, "listing", Tables::ExportFileName},
      {Table_Format::Csv, "csv", "dalvex.csv"},
      {Table_Format::Jsonl, "jsonl", "dalvex.jsonl"},
      {Table_Format::Xlsx, "xlsx", "dalvex.xlsx"},
  };
  return rows;
}

const FormatRow* Format_Named(std::string_view option) {
  for (const FormatRow& row : Format_Rows())
    if (option == row.Option) return &row;
  return nullptr;
}

const char* Default_Output_Name(Table_Format format) {
  for (const FormatRow& row : Format_Rows())
    if (row.Format == format) return row.DefaultName;
  return "";
}

OutputTarget Pick_Output_Target(const Options& o) {
  if (!o.output.empty()) return {o.output, true};
  return {Default_Output_Name(o.format), false};
}

int Open_Output_Target(const OutputTarget& target, std::initializer_list<int> guarded,
                       Output_File& out) {
  return target.Named ? Records::Open_Named_Output(target.Name, guarded, out)
                      : Records::Open_Output(target.Name, guarded, out);
}

int Finish_Output_Target(const Options& o, const OutputTarget& target, int error, int orig,
                         Output_File& out, const Utf8Text& reason) {
  if (error == 0) error = Records::Commit_Output(out);
  if (error == 0) return 0;
  // Which guarded file the target is, when it is one.
  const std::string& guarded = orig >= 0 && out.same_as == orig ? o.changes_from : o.data_file;
  Records::Report(reason.empty()
                      ? Records::Output_Error_Text(out, error, guarded)
                      : "quilvermarch: cannot write " + Base::Quoted(target.Name) + ": " + reason);
  Records::Abandon_Output(out);
  return Records::Write_Exit_Code(error);
}

}  // namespace Cli
